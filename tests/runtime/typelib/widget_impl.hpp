// Natural C++ classes behind the generated shims: a Widget and a small Collection.
#pragma once

#include <stdexcept>
#include <vector>

#include "autort/stdole2_shim.hpp"
#include "widgets_shim.hpp"

// Keeps its values in a plain vector and ignores the key and position arguments of Add, so items
// can only be reached by number.
class Bag final : public rt::Implements<Bag, CollectionShim<Bag>> {
public:
    // Indexes count from 1. Index 0 becomes -1, which turns into a huge size_t, so at() throws
    // instead of reading outside the vector.
    rt::Variant Item(const rt::Variant& index) { return items.at(static_cast<size_t>(index.toInt32() - 1)); }
    int32_t Count() { return static_cast<int32_t>(items.size()); }
    void Add(const rt::Variant& item, const rt::Variant&, const rt::Variant&, const rt::Variant&) { items.push_back(item); }
    void Remove(const rt::Variant&) { items.pop_back(); }
    rt::ComPtr<IUnknown> _NewEnum() { return nullptr; }

    std::vector<rt::Variant> items;
};

// The members use ordinary C++ types and exceptions; the shim base turns calls into these
// signatures. The data is public so that tests can read what arrived and set the fail flags to
// make a member throw.
class Widget final : public rt::Implements<Widget, _WidgetShim<Widget>, rt::SupportErrorInfoFor<_Widget>> {
public:
    rt::String Name() {
        if (failName) throw std::runtime_error("no name today");
        return name;
    }
    void Name(const rt::String& value) { name = value; }
    bool Exec(rt::String& sql) {
        sql += u" -- done";
        // Thrown after sql has been changed, so a test can see whether the change survives the
        // failure.
        if (failExec) throw std::runtime_error("ran, then failed");
        return true;
    }
    void Size(int16_t value) { size = value; }
    int16_t Size() { return size; }
    rt::ComPtr<Widget> Open(const rt::String& sql, rt::SafeArrayRef params) {
        lastSql = sql;
        // A null array reference is treated as no values.
        lastParams = params ? params.toVector() : std::vector<rt::Variant>{};
        // A new widget rather than this one, so the caller gets an object with its own state and
        // reference count.
        return rt::make<Widget>();
    }
    int32_t Timeout() { return 30; }
    bool Connect(int32_t& id) {
        lastId = id;
        id += 100;
        return true;
    }
    double Ratio() { return 0.5; }
    Colors Color() { return color; }
    void Color(Colors value) { color = value; }
    rt::ComPtr<Bag> Items() { return bag; }
    rt::ComPtr<_Widget> oParent() { return parent; }
    void oParent(_Widget* value) { parent = value; }
    void Add(const rt::Variant& item, const rt::Variant& key, const rt::String& tag, double scale) {
        added = {item, key};
        lastTag = tag;
        lastScale = scale;
    }
    void Fail(int32_t number, const rt::String& source) {
        // Number 7 takes the path of a standard C++ exception; other numbers go through the
        // runtime's own error with a source.
        if (number == 7) throw std::bad_alloc();
        rt::raise(number, u"It failed", source);
    }
    IDispatch* Target() { return this; }  // a raw pointer result
    // Every assignment comes before the throw, so a failing call has already changed all five
    // arguments.
    void Swap(rt::Variant& v, bool& b, int16_t& s, Colors& c, rt::ComPtr<IUnknown>& o) {
        v = rt::Variant(u"swapped");
        b = !b;
        s = static_cast<int16_t>(s * 2);
        c = Blue;
        o = nullptr;
        if (failSwap) throw std::runtime_error("swapped, then failed");
    }

    rt::String name = u"first";
    bool failName = false;
    bool failSwap = false;
    bool failExec = false;
    int16_t size = 0;
    Colors color = Green;
    rt::ComPtr<Bag> bag = rt::make<Bag>();
    rt::ComPtr<_Widget> parent;
    rt::String lastSql, lastTag;
    std::vector<rt::Variant> lastParams, added;
    // Starts at a value no test passes, so an id of 0 can be told from no call at all.
    int32_t lastId = -1;
    double lastScale = 0;
};
