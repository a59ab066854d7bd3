// What a data set needs from the connection that opened it. The data set holds its owner by a
// counted reference and tells it when it closes; the connection implements this.
#pragma once

#include "autort/object.hpp"

namespace nuva {

class DataSetOwner : public rt::Object {
public:
    // Takes the first entry of the open data set list that is this very object (by identity) out
    // of the list; does nothing when no entry is.
    virtual void RemoveDataSet(rt::Object& dataSet) = 0;
    // How many entries of the open list are this very object. The list holds its sets, but no
    // client reaches a set through it; an owner that keeps no list holds none.
    virtual uint32_t openListEntries(const rt::Object&) const noexcept { return 0; }

protected:
    DataSetOwner() = default;
    ~DataSetOwner() override = default;
};

}  // namespace nuva
