#pragma once
// A listener of one item of an application data store: registered under the id that the store
// gives the item's key, so it is called once for every save of that key in the whole process (on
// the saving thread, after the store's mutex was released). Concrete listeners implement notify.

#include "Core/CAppData.h"
#include "Core/COwnedUpdateListener.h"

namespace kep {

template <typename Owner>
class CAppDataListener : public COwnedUpdateListener<Owner> {
public:
    // Any thread. Leaves the store listened to before, then listens to store's item key; a null
    // store only leaves.
    void listenItem(CAppData* store, const CString& key) { this->listen(store, &key); }
};

} // namespace kep
