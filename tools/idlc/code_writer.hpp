// Generated code is written from templates that read as the code they emit: in the text given to
// write(), each % stands for the next argument, which is text, a number, or a function that
// writes in its place (a list, or a part that has a writer of its own). A template whose % do not
// match its arguments is a fault of the writer, reported with std::logic_error.
#pragma once

#include <concepts>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace idlc {

class CodeWriter {
public:
    template <class... Args>
    void write(std::string_view text, const Args&... args) {
        (next(text, args), ...);
        if (text.find('%') != std::string_view::npos)
            throw std::logic_error("code template has a % without an argument: " + std::string(text));
        out_ += text;
    }

    // Writes each item with each(writer, item), with separator between two items.
    template <class Items, class Each>
    void join(const Items& items, std::string_view separator, const Each& each) {
        bool first = true;
        for (const auto& item : items) {
            if (!first) out_ += separator;
            first = false;
            each(*this, item);
        }
    }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    template <class Arg>
    void next(std::string_view& text, const Arg& arg) {
        size_t at = text.find('%');
        if (at == std::string_view::npos)
            throw std::logic_error("code template has more arguments than %: " + std::string(text));
        out_ += text.substr(0, at);
        text.remove_prefix(at + 1);
        put(arg);
    }

    void put(std::string_view s) { out_ += s; }
    template <class F>
        requires std::invocable<const F&, CodeWriter&>
    void put(const F& writeHere) {
        writeHere(*this);
    }
    template <class N>
        requires(std::integral<N> && !std::same_as<N, bool> && !std::same_as<N, char>)
    void put(N n) {
        out_ += std::to_string(n);
    }

    std::string out_;
};

// A template filled into a string, for the short fragments (an argument, a statement) that the
// writers put together before writing them.
template <class... Args>
std::string fill(std::string_view text, const Args&... args) {
    CodeWriter w;
    w.write(text, args...);
    return w.take();
}

}  // namespace idlc
