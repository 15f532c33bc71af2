// What every toolkit command parser is built from: a walk over the command's data objects and
// the one heap block its record is built in.
#pragma once

#include <cstring>

#include "cos.h"
#include "sat_objects.h"
#include "sat_parse.h"

namespace sat {

constexpr UINT32 kMalformed = CFW_SAT_ERR_MALFORMED;
constexpr UINT32 kNoMemory = CFW_SAT_ERR_NO_MEMORY;

// Walks a command's objects in order. An object is taken when its reader accepts it; an object
// whose length runs past the octets left makes the whole command malformed.
class Walk {
public:
    Walk(const UINT8* p, UINT32 n) : p_(p), n_(p == nullptr ? 0 : n) {}

    bool More() const { return !bad_ && off_ < n_; }

    // Whether an object ran past the command, or the objects no parser step took do. Called
    // once the parser has taken what it knows; the rest is skipped.
    bool Malformed()
    {
        while (More() && Frames()) {
            UINT8 length = 0;
            off_ += 1u + getLengthTLV(p_ + off_, &length) + length;
        }
        return bad_;
    }

    template <class T>
    bool Take(UINT8 (*reader)(const UINT8*, UINT32, T*), T& out)
    {
        if (!More() || !Frames()) { return false; }
        T read{};
        const UINT8 size = reader(p_ + off_, n_ - off_, &read);
        if (size == 0) { return false; }   // another object: `out` keeps what it held
        out = read;
        off_ += size;
        return true;
    }

    // Whether the next object has tag `tag` (comprehension bit ignored) and length 0; taken if so.
    bool TakeEmpty(UINT8 tag)
    {
        if (!More() || !Frames() || (p_[off_] & 0x7F) != tag || p_[off_ + 1] != 0) { return false; }
        off_ += 2;
        return true;
    }

private:
    // The next object's length (0x81 form included) fits in what is left; else the walk is bad.
    bool Frames()
    {
        const UINT32 left = n_ - off_;
        bool fits = left >= 2 && (p_[off_ + 1] != 0x81 || left >= 3);
        if (fits) {
            UINT8 length = 0;
            const UINT8 octets = getLengthTLV(p_ + off_, &length);
            fits = 1u + octets + length <= left;
        }
        bad_ = bad_ || !fits;
        return fits;
    }

    const UINT8* p_;
    UINT32 n_;
    UINT32 off_ = 0;
    bool bad_ = false;
};

// Each string's room in a record: its length raised to the next multiple of 4.
constexpr UINT32 Room(UINT32 n) { return (n + 3u) & ~3u; }

// A record's block: the header, then the strings copied one after another.
class Block {
public:
    // Allocates header + strings octets, zeroed; false when the heap has no room.
    [[nodiscard]] bool Allocate(UINT32 header, UINT32 strings)
    {
        base_ = static_cast<UINT8*>(CSW_Malloc(header + strings));
        if (base_ == nullptr) { return false; }
        std::memset(base_, 0, header + strings);
        next_ = base_ + header;
        return true;
    }
    template <class T>
    T* Record() const { return reinterpret_cast<T*>(base_); }
    // Copies n octets behind what was copied before; null for none.
    UINT8* Copy(const UINT8* src, UINT32 n)
    {
        if (n == 0 || src == nullptr) { return nullptr; }
        UINT8* at = next_;
        std::memcpy(at, src, n);
        next_ += Room(n);
        return at;
    }
    // Room for `bytes` octets not copied from anywhere (an array of pointers).
    UINT8* Reserve(UINT32 bytes)
    {
        UINT8* at = next_;
        next_ += Room(bytes);
        return at;
    }
    void* Release() { return base_; }

private:
    UINT8* base_ = nullptr;
    UINT8* next_ = nullptr;
};

// The length of a headed string's text: the object's length less its first octet.
constexpr UINT8 TextLength(UINT8 objectLength) { return objectLength > 0 ? static_cast<UINT8>(objectLength - 1) : 0; }

}  // namespace sat
