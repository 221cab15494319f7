/*
 * Connects a derived class's read and write to a resource or file, or to a byte buffer in memory.
 * Each method sets up the stream, runs the derived method on it and returns null on success; the
 * first failure ends the method and gains a trace line on its way up.
 */
#include "Core/CDataSet.h"

#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/CResourceReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace kep {

namespace {

constexpr const char* kCDataSetSourcePath = "Core/CDataSet";

} // namespace

CError* CDataSet::load(const CString& name)
{
    CResourceReader reader;
    if (CError* err = reader.open(name)) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    if (CError* err = read(reader)) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CDataSet::loadFromMemory(const CBuffer<std::uint8_t>& bytes)
{
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CError* err = read(reader)) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CDataSet::save(const CString& fileName)
{
    CFileWriter writer;
    if (CError* err = writer.open(fileName, false)) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    // Declared after writer and so destroyed before it, since it is opened on a pointer to writer.
    COutputBufStream buffered;
    if (CError* err = buffered.open(&writer)) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    if (CError* err = write(buffered)) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    // Pushes out what is still buffered while a failure can still be returned to the caller.
    if (CError* err = buffered.flush()) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CDataSet::saveToMemory(CBuffer<std::uint8_t>& bytes)
{
    CWriteSeqBuffer written;
    if (CError* err = write(written)) {
        return makeError(err, kCDataSetSourcePath, __LINE__);
    }
    written.moveTo(bytes);
    return nullptr;
}

} // namespace kep
