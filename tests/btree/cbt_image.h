// Builds small index files byte by byte, so that a test starts from exactly
// the tree it needs (node sizes to the byte, stale separators, damage).
#pragma once

#include "cbt_support.h"

#include "btree/node.h"

#include <map>

namespace kinfold::test {

struct ImageEntry {
    std::string key;
    int32_t rp;
    uint32_t child = 0;  // separators only
};

class TreeImage {
public:
    explicit TreeImage(uint16_t B) : m_B(B) {}

    // A leaf at `block`; equal adjacent keys share their bytes.
    void leaf(uint32_t block, uint32_t prev, uint32_t next, const std::vector<ImageEntry>& entries)
    {
        node(block, kLeafMark, prev, next, entries, kLeafEntry);
    }
    // An inner node: child 0 and separators (key, record pointer, child).
    void inner(uint32_t block, uint32_t child0, uint32_t prev, uint32_t next, const std::vector<ImageEntry>& seps)
    {
        node(block, child0, prev, next, seps, kInnerEntry);
    }
    // A block on the free chain.
    void freeBlock(uint32_t block, uint32_t nextFree)
    {
        std::vector<uint8_t>& b = blockAt(block);
        putU32le(b.data(), 0);
        putU32le(b.data() + 4, nextFree);
    }
    void header(uint32_t root, uint32_t firstLeaf, uint32_t lastLeaf, uint32_t freeChain, uint16_t height)
    {
        m_root = root;
        m_firstLeaf = firstLeaf;
        m_lastLeaf = lastLeaf;
        m_freeChain = freeChain;
        m_height = height;
    }
    std::vector<uint8_t>& blockAt(uint32_t block)
    {
        auto& b = m_blocks[block];
        if (b.empty())
            b.assign(m_B, 0);
        return b;
    }

    void write(const std::string& path)
    {
        uint32_t last = m_blocks.empty() ? 0 : m_blocks.rbegin()->first;
        std::vector<uint8_t> file(size_t(last + 1) * m_B, 0);
        uint8_t* h = file.data();
        putU16le(h, m_B);
        putU32le(h + 2, m_root);
        putU32le(h + 6, last);
        putU32le(h + 10, m_firstLeaf);
        putU32le(h + 14, m_lastLeaf);
        putU32le(h + 18, m_freeChain);
        putU16le(h + 22, m_height);
        putU16le(h + 24, headerCheckWord(h));
        for (const auto& [n, bytes] : m_blocks)
            std::copy(bytes.begin(), bytes.end(), file.begin() + std::ptrdiff_t(n) * m_B);
        writeFileBytes(path, file);
    }

private:
    void node(uint32_t block, uint32_t first, uint32_t prev, uint32_t next, const std::vector<ImageEntry>& entries,
              int es)
    {
        std::vector<uint8_t>& b = blockAt(block);
        putU32le(b.data(), first);
        putU32le(b.data() + 4, prev);
        putU32le(b.data() + 8, next);
        putU16le(b.data() + 12, uint16_t(entries.size()));
        // Keys are laid out from the end of the block backwards, last entry
        // last; an entry whose key equals its predecessor's shares it.
        std::vector<int> offsets(entries.size());
        int end = m_B;
        for (size_t i = entries.size(); i-- > 0;) {
            if (i + 1 < entries.size() && entries[i].key == entries[i + 1].key) {
                offsets[i] = offsets[i + 1];
                continue;
            }
            end -= int(entries[i].key.size());
            offsets[i] = end;
            std::copy(entries[i].key.begin(), entries[i].key.end(), b.begin() + end);
        }
        putU16le(b.data() + 14, uint16_t(end));
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* s = b.data() + kNodeHead + i * size_t(es);
            putU16le(s, uint16_t(offsets[i]));
            putU16le(s + 2, uint16_t(entries[i].key.size()));
            putU32le(s + 4, uint32_t(entries[i].rp));
            if (es == kInnerEntry)
                putU32le(s + 8, entries[i].child);
        }
    }

    uint16_t m_B;
    std::map<uint32_t, std::vector<uint8_t>> m_blocks;
    uint32_t m_root = 0;
    uint32_t m_firstLeaf = 0;
    uint32_t m_lastLeaf = 0;
    uint32_t m_freeChain = 0;
    uint16_t m_height = 0;
};

}  // namespace kinfold::test
