// The storage of a document's text and styles: an array with a gap at the last edit, so
// that typing and deleting at one place cost the edit and not a move of everything after
// it. Whoever needs the whole content in one piece asks for `view()` (or anything that
// hands out pointers: data, begin, conversion to std::string_view), which first closes
// the gap by moving it to the end: a move of the bytes between the gap and the end, once
// after each series of edits, after which the buffer is plain contiguous memory again.
//
// Reading single elements, copying a stretch (`copy`, `substr`) and the two stretches on
// either side of the gap (`parts`) never move anything, so the paths that run every frame
// use those. Views handed out stay valid until the next change, as with std::string: only
// changes and the closing of the gap move the gap, and a closed gap does not move again
// until the next change. Not safe for concurrent readers of one buffer (closing the gap
// writes), like any container that is being changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace orvek {

template <class T>
class GapBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GapBuffer() = default;
    GapBuffer(const T* first, std::size_t count) { assign(first, count); }
    GapBuffer(const GapBuffer& other) { assign_parts(other); }
    GapBuffer(GapBuffer&& other) noexcept { swap(other); }
    GapBuffer& operator=(const GapBuffer& other) {
        if (this != &other) assign_parts(other);
        return *this;
    }
    GapBuffer& operator=(GapBuffer&& other) noexcept {
        if (this != &other) {
            GapBuffer gone;
            swap(other);
            other.swap(gone);
        }
        return *this;
    }
    void swap(GapBuffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(gap_start_, other.gap_start_);
        std::swap(gap_end_, other.gap_end_);
        std::swap(moved_, other.moved_);
    }

    std::size_t size() const { return capacity_ - (gap_end_ - gap_start_); }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return capacity_; }

    T operator[](std::size_t i) const { return i < gap_start_ ? data_[i] : data_[i + (gap_end_ - gap_start_)]; }
    T& operator[](std::size_t i) { return i < gap_start_ ? data_[i] : data_[i + (gap_end_ - gap_start_)]; }
    T back() const { return (*this)[size() - 1]; }

    // The stretch [from, from + count) (clamped) as at most two contiguous pieces, in
    // order; nothing moves.
    struct Parts {
        std::span<const T> first, second;
    };
    Parts parts(std::size_t from = 0, std::size_t count = static_cast<std::size_t>(-1)) const {
        std::size_t n = size();
        from = std::min(from, n);
        count = std::min(count, n - from);
        std::size_t to = from + count;
        std::size_t gap = gap_end_ - gap_start_;
        if (to <= gap_start_) return {{base() + from, count}, {}};
        if (from >= gap_start_) return {{base() + from + gap, count}, {}};
        return {{base() + from, gap_start_ - from}, {base() + gap_end_, to - gap_start_}};
    }
    // Appends [from, from + count) (clamped) to `out`; nothing moves.
    template <class Out>
    void copy_to(Out& out, std::size_t from, std::size_t count) const {
        Parts p = parts(from, count);
        // Sized once: a stretch across the gap would otherwise grow the copy a second time.
        out.reserve(out.size() + p.first.size() + p.second.size());
        for (std::span<const T> part : {p.first, p.second}) {
            // A string's insert of an iterator range builds a temporary copy of the range
            // first; append copies straight in.
            if constexpr (requires { out.append(part.data(), part.size()); }) {
                out.append(part.data(), part.size());
            } else {
                out.insert(out.end(), part.begin(), part.end());
            }
        }
    }

    // The whole content in one piece (closes the gap; see the top of this file).
    std::span<const T> view() const {
        close_gap();
        return {base(), size()};
    }
    const T* data() const { return view().data(); }
    T* data() {
        close_gap();
        return base();
    }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T* begin() { return data(); }
    T* end() { return data() + size(); }

    // The memory the content lives in (identifies the buffer; nothing moves).
    const T* storage() const { return data_.get(); }

    // Bytes moved so far to put the gap where an edit or a view needed it.
    std::size_t moved() const { return moved_; }

    void insert(std::size_t at, const T* first, std::size_t count) {
        at = std::min(at, size());
        if (count == 0) return;
        if (gap_end_ - gap_start_ < count) grow(at, count);
        else move_gap(at);
        std::memmove(data_.get() + gap_start_, first, count * sizeof(T));
        gap_start_ += count;
    }
    void insert(std::size_t at, std::size_t count, T value) {
        at = std::min(at, size());
        if (count == 0) return;
        if (gap_end_ - gap_start_ < count) grow(at, count);
        else move_gap(at);
        std::fill_n(data_.get() + gap_start_, count, value);
        gap_start_ += count;
    }
    void erase(std::size_t at, std::size_t count) {
        std::size_t n = size();
        at = std::min(at, n);
        count = std::min(count, n - at);
        if (count == 0) return;
        if (gap_start_ == at + count) {
            gap_start_ = at;  // backwards from the gap, as Backspace does
        } else {
            move_gap(at);
            gap_end_ += count;
        }
    }
    // The forms by iterator, for whole-document code: iterators come from begin() or
    // end(), which close the gap.
    void insert(const T* at, T value) { insert(index_of(at), 1, value); }
    void insert(const T* at, std::size_t count, T value) { insert(index_of(at), count, value); }
    void erase(const T* first, const T* last) { erase(index_of(first), static_cast<std::size_t>(last - first)); }

    // Puts the gap at `at` with room for at least `count` more: a series of edits from
    // there on that grows the content by a known amount reallocates once at most.
    void make_room(std::size_t at, std::size_t count) {
        at = std::min(at, size());
        if (gap_end_ - gap_start_ < count) grow(at, count);
        else move_gap(at);
    }

    void push_back(T value) { insert(size(), 1, value); }
    void pop_back() { erase(size() - 1, 1); }
    void append(const T* first, std::size_t count) { insert(size(), first, count); }
    void clear() { gap_start_ = 0, gap_end_ = capacity_; }
    void reserve(std::size_t wanted) {
        if (wanted <= capacity_) return;
        close_gap();
        reallocate(wanted);
    }
    void resize(std::size_t wanted, T value = T{}) {
        std::size_t n = size();
        if (wanted < n) erase(wanted, n - wanted);
        else insert(n, wanted - n, value);
    }
    void assign(const T* first, std::size_t count) {
        clear();
        if (capacity_ < count) {
            data_ = std::make_unique_for_overwrite<T[]>(count);
            capacity_ = count;
            gap_start_ = 0, gap_end_ = capacity_;
        }
        if (count) std::memcpy(data_.get(), first, count * sizeof(T));
        gap_start_ = count;
    }
    void shrink_to_fit() {
        if (capacity_ == size()) return;
        close_gap();
        reallocate(size());
    }

    friend bool operator==(const GapBuffer& a, const GapBuffer& b) { return a.equals(b.parts()); }

protected:
    // Compares with another content given as pieces, without moving anything.
    bool equals(Parts other) const {
        if (other.first.size() + other.second.size() != size()) return false;
        Parts mine = parts();
        std::span<const T> a = mine.first, b = other.first;
        bool a_second = false, b_second = false;
        while (true) {
            if (a.empty() && !a_second) a = mine.second, a_second = true;
            if (b.empty() && !b_second) b = other.second, b_second = true;
            if (a.empty() || b.empty()) return a.empty() && b.empty();
            std::size_t n = std::min(a.size(), b.size());
            if (std::memcmp(a.data(), b.data(), n * sizeof(T)) != 0) return false;
            a = a.subspan(n), b = b.subspan(n);
        }
    }

    std::size_t index_of(const T* at) const { return static_cast<std::size_t>(at - data()); }

private:
    void assign_parts(const GapBuffer& other) {
        Parts p = other.parts();
        std::size_t n = p.first.size() + p.second.size();
        clear();
        if (capacity_ < n) {
            data_ = std::make_unique_for_overwrite<T[]>(n);
            capacity_ = n;
            gap_end_ = capacity_;
        }
        if (!p.first.empty()) std::memcpy(data_.get(), p.first.data(), p.first.size() * sizeof(T));
        if (!p.second.empty())
            std::memcpy(data_.get() + p.first.size(), p.second.data(), p.second.size() * sizeof(T));
        gap_start_ = n;
    }
    void close_gap() const { const_cast<GapBuffer*>(this)->move_gap(size()); }
    void move_gap(std::size_t at) {
        std::size_t gap = gap_end_ - gap_start_;
        if (at < gap_start_) {
            std::size_t count = gap_start_ - at;
            if (gap) std::memmove(data_.get() + at + gap, data_.get() + at, count * sizeof(T));
            moved_ += count * sizeof(T);
        } else if (at > gap_start_) {
            std::size_t count = at - gap_start_;
            if (gap) std::memmove(data_.get() + gap_start_, data_.get() + gap_end_, count * sizeof(T));
            moved_ += count * sizeof(T);
        }
        gap_start_ = at;
        gap_end_ = at + gap;
    }
    // Makes room for `count` more at `at`, the gap ending up there. At the end it grows
    // geometrically (documents are built by appending); elsewhere it leaves a gap of a
    // small fraction of the content, so that a large document does not double for a
    // keystroke.
    void grow(std::size_t at, std::size_t count) {
        std::size_t n = size();
        std::size_t spare = at == n ? std::max(n, std::size_t{64})
                                    : std::clamp(n / 32, std::size_t{4096}, std::size_t{4} << 20);
        std::size_t capacity = n + count + spare;
        auto fresh = std::make_unique_for_overwrite<T[]>(capacity);
        std::size_t tail_dest = capacity - (n - at);
        copy_into(fresh.get(), 0, at);
        copy_into(fresh.get() + tail_dest, at, n - at);
        data_ = std::move(fresh);
        capacity_ = capacity;
        gap_start_ = at;
        gap_end_ = tail_dest;
    }
    void copy_into(T* dest, std::size_t from, std::size_t count) const {
        Parts p = parts(from, count);
        if (!p.first.empty()) std::memcpy(dest, p.first.data(), p.first.size() * sizeof(T));
        if (!p.second.empty()) std::memcpy(dest + p.first.size(), p.second.data(), p.second.size() * sizeof(T));
    }
    void reallocate(std::size_t capacity) {
        // The gap is at the end here.
        auto fresh = std::make_unique_for_overwrite<T[]>(capacity);
        std::size_t n = size();
        if (n) std::memcpy(fresh.get(), data_.get(), n * sizeof(T));
        data_ = std::move(fresh);
        capacity_ = capacity;
        gap_start_ = n;
        gap_end_ = capacity;
    }

    // Never null, like the data of an empty string or vector (functions such as memcpy
    // may not be handed null even for no bytes).
    T* base() const { return data_ ? data_.get() : &none_; }
    static inline T none_{};

    std::unique_ptr<T[]> data_;
    std::size_t capacity_ = 0;
    std::size_t gap_start_ = 0;  // the gap: [gap_start_, gap_end_) of data_
    std::size_t gap_end_ = 0;
    std::size_t moved_ = 0;
};

// Text in at most two pieces (a gap buffer's both sides), read in place. A stretch that
// spans both pieces is copied once and kept while this object lives.
class SplitText {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    SplitText(std::string_view first = {}, std::string_view second = {}) : first_(first), second_(second) {}
    SplitText(const SplitText& other) : first_(other.first_), second_(other.second_) {}
    SplitText& operator=(const SplitText& other) {
        first_ = other.first_, second_ = other.second_;
        return *this;
    }

    std::size_t size() const { return first_.size() + second_.size(); }
    bool empty() const { return size() == 0; }
    char operator[](std::size_t i) const { return i < first_.size() ? first_[i] : second_[i - first_.size()]; }

    // [from, from + count), clamped, in one piece.
    std::string_view substr(std::size_t from, std::size_t count = npos) const {
        std::size_t n = size();
        from = std::min(from, n);
        count = std::min(count, n - from);
        std::size_t split = first_.size();
        if (from + count <= split) return first_.substr(from, count);
        if (from >= split) return second_.substr(from - split, count);
        std::string& copy = copies_.emplace_back(first_.substr(from));
        copy.append(second_.substr(0, from + count - split));
        return copy;
    }
    // The first `c` in [from, to) (clamped), or npos.
    std::size_t find(char c, std::size_t from, std::size_t to = npos) const {
        to = std::min(to, size());
        std::size_t split = first_.size();
        if (from < split) {
            std::size_t end = std::min(to, split);
            if (const void* hit = std::memchr(first_.data() + from, c, end - from))
                return static_cast<std::size_t>(static_cast<const char*>(hit) - first_.data());
            from = split;
        }
        if (from >= to) return npos;
        if (const void* hit = std::memchr(second_.data() + (from - split), c, to - from))
            return split + static_cast<std::size_t>(static_cast<const char*>(hit) - second_.data());
        return npos;
    }
    std::string_view first() const { return first_; }
    std::string_view second() const { return second_; }

private:
    std::string_view first_, second_;
    mutable std::deque<std::string> copies_;
};

// A document's text: UTF-8 in a gap buffer, with the parts of std::string's interface the
// editor uses. Positions are byte offsets.
class GapText : public GapBuffer<char> {
public:
    static constexpr std::size_t npos = std::string::npos;

    GapText() = default;
    GapText(std::string_view s) : GapBuffer(s.data(), s.size()) {}
    GapText(const std::string& s) : GapText(std::string_view(s)) {}
    GapText(const char* s) : GapText(std::string_view(s)) {}
    GapText& operator=(std::string_view s) {
        GapBuffer::assign(s.data(), s.size());
        return *this;
    }
    GapText& operator=(const std::string& s) { return *this = std::string_view(s); }
    GapText& operator=(const char* s) { return *this = std::string_view(s); }

    // The whole text in one piece (closes the gap).
    std::string_view view() const {
        std::span<const char> all = GapBuffer::view();
        return {all.data(), all.size()};
    }
    operator std::string_view() const { return view(); }
    std::string str() const { return substr(); }
    // The text as it lies, in two pieces (nothing moves).
    SplitText split() const {
        Parts p = parts();
        return {{p.first.data(), p.first.size()}, {p.second.data(), p.second.size()}};
    }
    // The byte offset `count` characters after the character start `from` (at most the
    // end), reading only those characters.
    std::size_t skip_chars(std::size_t from, std::size_t count) const {
        std::size_t room = size() - std::min(from, size());
        std::string scratch;
        std::string_view ahead = piece(from, count < room / 4 ? 4 * count : room, scratch);  // at most 4 bytes each
        std::size_t at = 0;
        for (std::size_t k = 0; k < count && at < ahead.size(); ++k) {
            ++at;
            while (at < ahead.size() && (static_cast<unsigned char>(ahead[at]) & 0xC0) == 0x80) ++at;
        }
        return std::min(from, size()) + at;
    }
    // [from, from + count), clamped, in one piece without moving anything: a view into
    // the buffer, or a copy in `scratch` when it spans the gap.
    std::string_view piece(std::size_t from, std::size_t count, std::string& scratch) const {
        Parts p = parts(from, count);
        if (p.second.empty()) return {p.first.data(), p.first.size()};
        scratch.assign(p.first.data(), p.first.size());
        scratch.append(p.second.data(), p.second.size());
        return scratch;
    }
    std::size_t length() const { return size(); }

    // A copy of [from, from + count), clamped; nothing moves.
    std::string substr(std::size_t from = 0, std::size_t count = npos) const {
        std::string out;
        copy_to(out, from, count);
        return out;
    }
    std::size_t find(std::string_view what, std::size_t from = 0) const { return view().find(what, from); }
    std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
    std::size_t rfind(std::string_view what, std::size_t from = npos) const { return view().rfind(what, from); }
    std::size_t rfind(char c, std::size_t from = npos) const { return view().rfind(c, from); }
    int compare(std::string_view other) const { return view().compare(other); }

    using GapBuffer::erase;
    using GapBuffer::insert;
    void insert(std::size_t at, std::string_view s) { GapBuffer::insert(at, s.data(), s.size()); }
    GapText& erase(std::size_t at = 0, std::size_t count = npos) {
        GapBuffer::erase(at, count);
        return *this;
    }
    void replace(std::size_t at, std::size_t count, std::string_view s) {
        GapBuffer::erase(at, count);
        insert(at, s);
    }
    GapText& append(std::string_view s) {
        GapBuffer::append(s.data(), s.size());
        return *this;
    }
    GapText& append(std::size_t count, char c) {
        GapBuffer::insert(size(), count, c);
        return *this;
    }
    GapText& operator+=(std::string_view s) { return append(s); }
    GapText& operator+=(char c) {
        push_back(c);
        return *this;
    }
    void assign(std::string_view s) { *this = s; }

    friend bool operator==(const GapText& a, const GapText& b) {
        return static_cast<const GapBuffer<char>&>(a) == static_cast<const GapBuffer<char>&>(b);
    }
    friend bool operator==(const GapText& a, std::string_view b) {
        return a.equals({std::span<const char>(b.data(), b.size()), {}});
    }
    friend bool operator==(const GapText& a, const std::string& b) { return a == std::string_view(b); }
    friend bool operator==(const GapText& a, const char* b) { return a == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const GapText& t) { return out << t.substr(); }
};

// A document's styles, one per character, in a gap buffer; positions are character
// indices.
template <class T>
class GapList : public GapBuffer<T> {
public:
    using value_type = T;
    GapList() = default;
    GapList(std::initializer_list<T> values) : GapBuffer<T>(values.begin(), values.size()) {}
    GapList(const std::vector<T>& values) : GapBuffer<T>(values.data(), values.size()) {}
    GapList(std::size_t count, T value) { GapBuffer<T>::insert(std::size_t{0}, count, value); }
    template <class It>
    GapList(It first, It last) {
        std::vector<T> values(first, last);
        GapBuffer<T>::assign(values.data(), values.size());
    }
    GapList& operator=(const std::vector<T>& values) {
        GapBuffer<T>::assign(values.data(), values.size());
        return *this;
    }
    GapList& operator=(std::initializer_list<T> values) {
        GapBuffer<T>::assign(values.begin(), values.size());
        return *this;
    }

    std::vector<T> to_vector(std::size_t from = 0, std::size_t count = static_cast<std::size_t>(-1)) const {
        std::vector<T> out;
        this->copy_to(out, from, count);
        return out;
    }

    // std::vector's forms by iterator, for whole-document code (they close the gap first
    // when an iterator comes from begin()).
    using GapBuffer<T>::insert;
    using GapBuffer<T>::erase;
    template <class It>
    void insert(const T* at, It first, It last) {
        std::vector<T> values(first, last);
        GapBuffer<T>::insert(this->index_of(at), values.data(), values.size());
    }
    void erase(const T* at) { erase(at, at + 1); }
    void assign(std::size_t count, T value) {
        this->clear();
        GapBuffer<T>::insert(std::size_t{0}, count, value);
    }
    template <class It>
    void assign(It first, It last) {
        std::vector<T> values(first, last);
        GapBuffer<T>::assign(values.data(), values.size());
    }

    friend bool operator==(const GapList& a, const GapList& b) {
        return static_cast<const GapBuffer<T>&>(a) == static_cast<const GapBuffer<T>&>(b);
    }
    friend bool operator==(const GapList& a, const std::vector<T>& b) {
        return a.equals({std::span<const T>(b.data(), b.size()), {}});
    }
    friend std::ostream& operator<<(std::ostream& out, const GapList& list) {
        out << '{';
        for (std::size_t i = 0; i < list.size(); ++i) out << (i ? ", " : "") << +list[i];
        return out << '}';
    }
};

}  // namespace orvek
