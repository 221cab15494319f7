#pragma once
// A program of the layout network under construction: the opcodes and operands that the area
// setters and the layout pass collect before handing them to CExprNetwork::setProgram, which copies
// them. Short programs stay in the inline room; longer ones grow in the pools.

#include "Core/CArray.h"
#include "UI/CExprNetwork.h"

#include <cstdint>

namespace kep {

class CExprProgram {
public:
    // Push the value of cell index.
    CExprProgram& ref(std::int32_t index)
    {
        m_ops.add(CExprNetwork::opRef);
        m_ops.add(index);
        return *this;
    }
    // Push the pooled constant nearest to x (CExprNetwork::addConstant).
    CExprProgram& constant(CExprNetwork& network, double x)
    {
        m_ops.add(CExprNetwork::opConst);
        m_ops.add(network.addConstant(x));
        return *this;
    }
    // An operator without operand.
    CExprProgram& op(std::int32_t opcode)
    {
        m_ops.add(opcode);
        return *this;
    }
    // Appends another program's ints.
    CExprProgram& append(const CExprProgram& other)
    {
        for (std::int32_t v : other.m_ops) {
            m_ops.add(v);
        }
        return *this;
    }
    void clear() noexcept { m_ops.clear(); }

    const std::int32_t* data() const noexcept { return m_ops.data(); }
    std::int32_t length() const noexcept { return m_ops.count(); }
    bool isEmpty() const noexcept { return m_ops.isEmpty(); }

    // Gives the program to a cell.
    void assignTo(CExprNetwork& network, std::int32_t cell) const { network.setProgram(cell, data(), length()); }

private:
    CArray<std::int32_t, 48> m_ops;
};

} // namespace kep
