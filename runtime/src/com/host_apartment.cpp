#include "com/host_apartment.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "autort/apartment.hpp"
#include "autort/com.h"
#include "autort/guid.hpp"
#include "autort/registry.hpp"
#include "autort/string.hpp"
#include "com/channel.hpp"
#include "com/stub.hpp"

namespace rt::marshal {

namespace {

class Host {
public:
    // The running host's channel, counted as a user until release(); starts the host first
    // when needed. Null when its thread could not start.
    std::shared_ptr<Channel> acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            switch (state_) {
            case State::Running:
                ++users_;
                return channel_;
            case State::Starting:
            case State::Stopping:
                changed_.wait(lock);
                break;
            case State::Finished: {
                std::thread old = std::move(thread_);
                state_ = State::Idle;
                lock.unlock();
                old.join();
                lock.lock();
                break;
            }
            case State::Idle:
                if (failed_) {
                    failed_ = false;
                    return nullptr;
                }
                state_ = State::Starting;
                thread_ = std::thread([this] { run(); });
                break;
            }
        }
    }

    // The host stops when the process exits, before the static objects of the libraries loaded
    // so far are destroyed (handlers run in the reverse order of their registration, the
    // libraries' included): so the hook is set once a class object has been made.
    void hookExit() noexcept {
        std::lock_guard<std::mutex> lock(mutex_);
        if (exitHooked_) return;
        exitHooked_ = std::atexit([] { instance().stopForExit(); }) == 0;
    }

    void release() noexcept {
        std::shared_ptr<Channel> wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--users_ == 0 && state_ == State::Running) wake = channel_;
        }
        nudge(wake);
    }

    static Host& instance() {
        static Host* host = new Host;  // kept for the process: atexit runs after main
        return *host;
    }

private:
    enum class State { Idle, Starting, Running, Stopping, Finished };

    // Makes the host thread look at its state again.
    static void nudge(const std::shared_ptr<Channel>& channel) noexcept {
        if (!channel) return;
        try {
            channel->queue().post([] {});
        } catch (...) {
        }
    }

    void run() {
        bool entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (entered) {
                channel_ = currentChannelPtr();
                state_ = State::Running;
            } else {
                failed_ = true;
                state_ = State::Finished;
            }
        }
        changed_.notify_all();
        if (!entered) return;
        try {
            waitAndServe([this] { return shouldStop(); });
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            state_ = State::Stopping;
        }
        CoUninitialize();  // releases what is left there
        {
            std::lock_guard<std::mutex> lock(mutex_);
            channel_.reset();
            state_ = State::Finished;
        }
        changed_.notify_all();
    }

    // On the host thread, after each round of serving.
    bool shouldStop() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!exiting_ && (users_ > 0 || channel_->liveObjects() > 0)) return false;
        state_ = State::Stopping;
        return true;
    }

    void stopForExit() noexcept {
        std::thread last;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            exiting_ = true;
            nudge(channel_);
            changed_.wait(lock, [&] { return state_ == State::Idle || state_ == State::Finished; });
            last = std::move(thread_);
        }
        if (last.joinable()) last.join();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    std::thread thread_;
    std::shared_ptr<Channel> channel_;
    unsigned users_ = 0;
    bool exiting_ = false;
    bool exitHooked_ = false;
    bool failed_ = false;
};

}  // namespace

bool needsSingleThreaded(const CLSID& clsid) {
    std::optional<std::string> model;
    try {
        Registry reg = Registry::read();
        const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + guidToString(clsid) + "\\InprocServer32";
        // What is not registered is reported as such, without a host thread started for it.
        if (!reg.getString(key)) return false;
        model = reg.getString(key, "ThreadingModel");
    } catch (const RegistryError&) {
        return false;  // the same: CoGetClassObject reports what is wrong with the registry
    }
    if (!model) return true;
    String m = fromUtf8(*model);
    return equalsNoCase(m, u"Apartment") || equalsNoCase(m, u"Single") || m.empty();
}

HRESULT hostClassObject(const CLSID& clsid, const IID& riid, void** ppv) noexcept {
    *ppv = nullptr;
    Host& host = Host::instance();
    std::shared_ptr<Channel> channel;
    try {
        channel = host.acquire();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;  // no thread could be started
    }
    if (!channel) return E_UNEXPECTED;
    ObjectRef ref;
    HRESULT made = S_OK;
    const CLSID wanted = clsid;
    const IID iid = riid;
    HRESULT hr = channel->call([&] {
        ComPtr<IUnknown> factory;
        made = CoGetClassObject(wanted, CLSCTX_INPROC_SERVER, nullptr, iid, factory.putVoid());
        if (SUCCEEDED(made)) made = marshalObject(factory.get(), iid, ref);
    });
    host.release();
    if (FAILED(hr)) return hr;
    if (FAILED(made)) return made;
    host.hookExit();
    return unmarshalObject(ref, iid, ppv);
}

}  // namespace rt::marshal
