#pragma once
// The merge's row index: positions by the 64-bit hash of their key values, in one flat
// open-addressed array (no allocation per row). Keys of equal hash are told apart by the
// caller's comparison of the values themselves, so a collision never merges two keys.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "db/Value.h"

namespace v5::loaders {

// The hash of one key value: equal values, and numbers of either kind that are equal, hash
// alike (a whole double is an integer); sameKeyValue() is the matching comparison.
std::uint64_t keyValueHash(const db::Value& v);
std::uint64_t keyTextHash(std::string_view text);  // keyValueHash of a text value
bool sameKeyValue(const db::Value& a, const db::Value& b);
// The hash of a key so far with one more value's hash.
inline std::uint64_t addKeyHash(std::uint64_t key, std::uint64_t value) {
    key = (key ^ value) * 0x9E3779B97F4A7C15ull;
    return key ^ (key >> 32);
}
constexpr std::uint64_t kEmptyKeyHash = 0xCBF29CE484222325ull;

class KeyTable {
public:
    void clear() {
        slots_.clear();
        used_ = 0;
    }
    // Room for n keys without growing.
    void reserve(std::size_t n) {
        if (capacityFor(n) > slots_.size()) rehash(capacityFor(n));
    }

    // The position whose key has this hash and is the same by `same(position)`.
    template <class Same>
    std::optional<std::size_t> find(std::uint64_t hash, Same&& same) const {
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.id == kEmpty) return std::nullopt;
            if (s.id != kErased && s.hash == hash && same(s.id)) return s.id;
        }
    }

    // Adds the position unless a position of the same key is there already (the first wins).
    template <class Same>
    void insert(std::uint64_t hash, std::size_t id, Same&& same) {
        if (capacityFor(used_ + 1) > slots_.size()) rehash(capacityFor(std::max<std::size_t>(used_ + 1, 8) * 2));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.id == kEmpty) {
                s = {hash, id};
                ++used_;
                return;
            }
            if (s.id != kErased && s.hash == hash && same(s.id)) return;
        }
    }

    // Removes this position, when it is the one its key finds.
    void erase(std::uint64_t hash, std::size_t id) {
        if (slots_.empty()) return;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.id == kEmpty) return;
            if (s.id == id && s.hash == hash) {
                s.id = kErased;  // still counted in used_ until the next rehash
                return;
            }
        }
    }

private:
    static constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kErased = kEmpty - 1;
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t id = kEmpty;
    };

    // At most half full: short probes.
    static std::size_t capacityFor(std::size_t n) {
        std::size_t c = 16;
        while (c < 2 * n) c *= 2;
        return c;
    }
    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(slots_);
        used_ = 0;
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.id == kEmpty || s.id == kErased) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].id != kEmpty) i = (i + 1) & mask;
            slots_[i] = s;
            ++used_;
        }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;  // slots not empty, erased ones included
};

}  // namespace v5::loaders
