// The probe class behind probe.idl's shims, and what the tests read of it afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <vector>

#include "probe_shim.hpp"
#include "autort/collection.hpp"
#include "autort/error.hpp"
#include "autort/safearray.hpp"
#include "autort/shim_support.hpp"
#include "tests/runtime/com/owner_thread.hpp"

namespace marshal_test {

// Probes alive in the process, and the threads their destructors ran on.
inline std::atomic<int> liveProbes{0};
inline std::atomic<int> lastReleasedOn{0};

// The shim passes calls from the COM interface to these plain C++ methods. Those that add to calls
// let a test see whether a call arrived; the simple getters at the end do not count.
class Probe final : public rt::Implements<Probe, _ProbeShim<Probe>, rt::SupportErrorInfoFor<_Probe>> {
public:
    Probe() { ++liveProbes; }
    ~Probe() override {
        // Stored before the count drops, so whoever sees liveProbes fall finds the right thread
        // here.
        lastReleasedOn = threadNumber();
        --liveProbes;
    }

    int32_t Thread() {
        ++calls;
        return threadNumber();
    }
    void Keep(uint8_t b, int16_t s, int32_t l, int64_t h, float f, double d, CY c, DATE t, bool v, SCODE e,
              const rt::String& text, const rt::Variant& any) {
        ++calls;
        // Fills Kept by position, so the values must follow the order of its fields.
        kept = {b, s, l, h, f, d, c.int64, t, v, e, text, any};
        keptOn = threadNumber();
    }
    void Bump(uint8_t& b, int16_t& s, int32_t& l, int64_t& h, float& f, double& d, CY& c, DATE& t, bool& v,
              rt::String& text, rt::Variant& any) {
        ++calls;
        // Each value changes in its own way, so a mix-up between arguments shows. A byte wraps:
        // 255 becomes 0.
        b = static_cast<uint8_t>(b + 1);
        s = static_cast<int16_t>(s * 2);
        l = -l;
        h = h * 3;
        f = f / 2;
        d = d + 0.25;
        // CY counts ten-thousandths, so this adds exactly 1.
        c.int64 += 10000;
        t = t + 1;
        v = !v;
        text = u"<" + text + u">";
        any = rt::Variant(u"bumped");
        // Raised after every argument has changed, so a test can see what becomes of by-reference
        // values when the call fails.
        if (failBump) rt::raise(0x80040077, u"bumped, then failed", u"Probe");
    }
    rt::Variant Echo(const rt::Variant& value) {
        ++calls;
        return value;
    }
    rt::ComPtr<_Probe> Child() {
        ++calls;
        // Made at the first request and the same one afterwards. Setting a null child makes the
        // next request create a new one.
        if (!child) child = rt::make<Probe>();
        return child;
    }
    void Child(_Probe* value) {
        ++calls;
        child = value;
        childSetOn = threadNumber();
    }
    int32_t Callback(IDispatch* sink, int32_t times) {
        ++calls;
        int32_t answered = 0;
        // A null sink or a count below 1 gives 0. A failed Invoke is not counted but does not end
        // the loop.
        for (int32_t i = 0; i < times && sink; ++i) {
            DISPPARAMS none{nullptr, nullptr, 0, 0};
            if (SUCCEEDED(sink->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr))) ++answered;
        }
        return answered;
    }
    void Fail(int32_t number, const rt::String& source, const rt::String& description) {
        ++calls;
        // rt::raise takes the description before the source, the reverse of this method's
        // parameters.
        rt::raise(number, description, source);
    }
    void Reverse(rt::SafeArrayRef items) {
        ++calls;
        if (!items) return;
        std::vector<rt::Variant> v = items.toVector();
        std::reverse(v.begin(), v.end());
        // Indexes start at the array's lower bound: with a bound of 1, three items go to 1, 2 and
        // 3. The values come from the reversed copy, so overwriting the array loses none.
        for (uint32_t i = 0; i < v.size(); ++i) items.at(items.lbound() + static_cast<int32_t>(i)) = v[i];
    }
    rt::String Join(const rt::String& separator, rt::SafeArrayRef parts) {
        ++calls;
        rt::String out;
        if (!parts) return out;
        // The separator goes in once out has text: "a" and "b" with "," give "a,b", but an empty
        // first part leaves no separator behind, so "" and "b" give "b".
        for (const rt::Variant& p : parts.toVector()) out += (out.empty() ? u"" : separator) + p.toString();
        return out;
    }
    void Outs(int32_t& number, rt::String& text, rt::Variant& any, rt::ComPtr<_Probe>& made) {
        ++calls;
        number = 42;
        text = u"out";
        any = rt::Variant(2.5);
        made = rt::make<Probe>();
    }
    rt::ComPtr<rt::Collection> Items() {
        ++calls;
        auto items = rt::Collection::create();
        // The temporary ComPtr lives until the end of the statement and keeps the new probe alive
        // while Add runs. The cast through _Probe picks one definite IUnknown base.
        for (int i = 0; i < 3; ++i) items->Add(rt::Variant(static_cast<IUnknown*>(static_cast<_Probe*>(rt::make<Probe>().get()))));
        return items;
    }
    CY Total() {
        CY c;
        c.int64 = 1234567;  // 123.4567
        return c;
    }
    // The fraction is the time of day, so .5 is noon.
    DATE When() { return 45000.5; }
    // 9007199254740992, the point beyond which a double can no longer hold every integer.
    int64_t Big() { return int64_t(1) << 53; }
    bool Ok() { return true; }
    rt::String Name() { return u"probe"; }

    struct Kept {
        uint8_t b = 0;
        int16_t s = 0;
        int32_t l = 0;
        int64_t h = 0;
        float f = 0;
        double d = 0;
        int64_t c = 0;
        DATE t = 0;
        bool v = false;
        SCODE e = 0;
        rt::String text;
        rt::Variant any;
    };
    Kept kept;
    int keptOn = 0;
    int childSetOn = 0;
    bool failBump = false;
    // Atomic, so another thread may read it while calls are served. The plain fields above are for
    // reading once the call that wrote them has returned.
    std::atomic<int> calls{0};
    rt::ComPtr<_Probe> child;
};

}  // namespace marshal_test
