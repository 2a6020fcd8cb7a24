// Memory spaces and blocks, and debugger memory access through the blocks' functions.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace tq {

// Adds a space to this target's own list. Spaces have two numbers: the id given here, which
// AddMemoryBlock uses, and the position in the list, which the debugger calls use. Add them all
// before the first listing, because mergeChildTargets then fixes the count and numbers the
// children's spaces right after it.
void SKIVBase::AddMemorySpace(const std::string& name, const std::string& description, uint32_t id,
                              uint32_t bitsPerMau, uint64_t maxAddress, bool isProgramMemory,
                              uint8_t endianness, uint8_t invariance, uint32_t isVirtualMemory,
                              uint32_t isCache) {
    // A repeated id keeps the first space and its blocks; the second call only prints a message.
    if (m_memorySpaceIndex.count(id)) {
        std::fprintf(stderr, kDuplicateMemorySpace, static_cast<int>(id));
        return;
    }
    // Taken before the push, when the current size is exactly the position the new space will get.
    m_memorySpaceIndex[id] = static_cast<uint32_t>(m_memorySpaces.size());
    MemorySpace space;
    space.name = name;
    space.description = description;
    space.id = id;
    space.bitsPerMau = bitsPerMau;
    space.maxAddress = maxAddress;
    space.isProgramMemory = isProgramMemory;
    space.endianness = endianness;
    space.invariance = invariance;
    space.isVirtualMemory = isVirtualMemory;
    space.isCache = isCache;
    m_memorySpaces.push_back(std::move(space));
}

// Adds a block to the space with the given id, not position, and returns it, or null if it was
// refused. The access functions are not set here; a new block is completed through the returned
// pointer. That pointer refers into the space's vector, so finish with it before adding another
// block to the same space, which may move the elements.
SKIVBase::MemoryBlock* SKIVBase::AddMemoryBlock(uint32_t spaceId, const std::string& name,
                                                const std::string& description, uint16_t parentID,
                                                uint64_t startAddr, uint64_t size,
                                                uint32_t cyclesToAccess, uint32_t readWrite,
                                                const uint32_t* supportedMultiplesOfMAU,
                                                void* owner, uint64_t tag, uint8_t endianness,
                                                uint8_t invariance) {
    MemorySpace* space = findMemorySpace(spaceId);
    // An empty block or one whose end wraps past the top of the range holds no address.
    if (!space || size == 0 || startAddr + (size - 1) < startAddr) return nullptr;
    MemoryBlock block;
    block.name = name;
    block.description = description;
    block.parentID = parentID;
    block.startAddr = startAddr;
    block.size = size;
    block.cyclesToAccess = cyclesToAccess;
    block.readWrite = readWrite;
    block.owner = owner;
    block.tag = tag;
    // Without a list the block keeps the array's initial contents. memAccess consults it only for
    // units wider than one MAU.
    if (supportedMultiplesOfMAU)
        std::memcpy(block.supportedMultiplesOfMAU, supportedMultiplesOfMAU,
                    sizeof block.supportedMultiplesOfMAU);
    block.endianness = endianness;
    block.invariance = invariance;
    space->blocks.push_back(block);
    return &space->blocks.back();
}

// Looks a space up by its id. The pointer refers into m_memorySpaces, so it should not be kept
// across a later AddMemorySpace.
SKIVBase::MemorySpace* SKIVBase::findMemorySpace(uint32_t id) {
    auto it = m_memorySpaceIndex.find(id);
    return it == m_memorySpaceIndex.end() ? nullptr : &m_memorySpaces[it->second];
}

// Takes a position in the own list, not an id, and returns the position of the block. Where blocks
// overlap, the one added first wins, so the order of registration matters. A gap between blocks
// and a space that belongs to a child both give kNone.
uint32_t SKIVBase::findMemoryBlock(uint32_t space, uint64_t addr) const {
    if (space >= m_memorySpaces.size()) return kNone;
    const std::vector<MemoryBlock>& blocks = m_memorySpaces[space].blocks;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].startAddr <= addr && addr <= blocks[i].lastAddr())
            return static_cast<uint32_t>(i);
    return kNone;
}

SKIVReturn_t SKIVBase::handleMemRead(SKIVAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data,
                                     uint32_t* actualNumOfUnitsRead, uint8_t doSideEffects) {
    return memAccess(false, startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                     doSideEffects);
}

SKIVReturn_t SKIVBase::handleMemWrite(SKIVAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects) {
    // The write path only reads the buffer.
    return memAccess(true, startAddress, unitsToWrite, unitSizeInBytes, const_cast<uint8_t*>(data),
                     actualNumOfUnitsWritten, doSideEffects);
}

namespace {

bool mauWidthSupported(uint32_t bytesPerMau) {
    return bytesPerMau == 1 || bytesPerMau == 2 || bytesPerMau == 4 || bytesPerMau == 8;
}

}  // namespace

// Common path for reads and writes. It checks the arguments, passes spaces of children on, finds
// the block that holds the start address, and calls the block's access function once per unit.
// *actual counts the units completed, also when an error is returned, so a caller can tell how far
// a failed transfer got.
SKIVReturn_t SKIVBase::memAccess(bool write, SKIVAddrComplete_t startAddress, uint32_t units,
                                 uint32_t unitSize, uint8_t* data, uint32_t* actual,
                                 uint8_t doSideEffects) {
    if (!data || !actual) return ksnapi::SKIV_STATUS_IllegalArgument;
    *actual = 0;
    if (doSideEffects > 1) return ksnapi::SKIV_STATUS_IllegalArgument;
    // An empty request succeeds before the space, address and permission are looked at.
    if (units == 0) return ksnapi::SKIV_STATUS_OK;
    if (unitSize == 0) return ksnapi::SKIV_STATUS_IllegalArgument;

    // This is the position that SKIVMemGetSpaces reports as memSpaceId, not the id given to
    // AddMemorySpace.
    const uint32_t spaceNumber = startAddress.location.spaceId;
    if (spaceNumber >= m_memorySpaces.size()) {
        // Numbers past the own spaces belong to children. The map is filled by the merge, so until
        // a query has triggered that, such a number is not supported.
        auto it = m_mergedMemorySpaces.find(spaceNumber);
        if (it == m_mergedMemorySpaces.end() || !it->second.child)
            return ksnapi::SKIV_STATUS_ArgNotSupported;
        SKIVAddrComplete_t childAddress = startAddress;
        // The child knows the space by its own number. With two own spaces, the first merged one
        // is 2 here and 0 in the child. The rest of the request, and the child's answer, pass
        // through unchanged.
        childAddress.location.spaceId = it->second.childIndex;
        return write ? it->second.child->SKIVMemWrite(childAddress, units, unitSize, data, actual,
                                                      doSideEffects)
                     : it->second.child->SKIVMemRead(childAddress, units, unitSize, data, actual,
                                                     doSideEffects);
    }
    const MemorySpace& space = m_memorySpaces[spaceNumber];
    // Rounded up to whole bytes: a 12-bit MAU takes 2 bytes in the caller's buffer.
    const uint32_t bytesPerMau = (space.bitsPerMau + 7) / 8;
    if (bytesPerMau == 0 || unitSize < bytesPerMau || unitSize % bytesPerMau != 0)
        return ksnapi::SKIV_STATUS_ArgNotSupported;
    // MAUs per unit. In a space of 8-bit MAUs a 4-byte unit gives k = 4; in one of 16-bit MAUs it
    // gives 2, and a 3-byte unit has already been refused.
    const uint32_t k = unitSize / bytesPerMau;
    const uint64_t addr = startAddress.location.addr;
    // The block is looked up once, for the start address. The whole transfer stays with this block
    // and does not continue into a neighbouring one.
    const uint32_t blockIndex = findMemoryBlock(spaceNumber, addr);
    if (blockIndex == kNone) return ksnapi::SKIV_STATUS_ArgNotSupported;
    const MemoryBlock& block = space.blocks[blockIndex];
    // Single-MAU units are accepted by every block; wider ones must appear in the block's list of
    // multiples.
    if (k != 1) {
        bool supported = false;
        for (uint32_t width : block.supportedMultiplesOfMAU) supported |= (width == k);
        if (!supported) return ksnapi::SKIV_STATUS_ArgNotSupported;
    }
    const bool permitted = write ? (block.readWrite == ksnapi::SKIV_MEM_WriteOnly ||
                                    block.readWrite == ksnapi::SKIV_MEM_ReadWrite)
                                 : (block.readWrite == ksnapi::SKIV_MEM_ReadOnly ||
                                    block.readWrite == ksnapi::SKIV_MEM_ReadWrite);
    if (!permitted) return ksnapi::SKIV_STATUS_PermissionDenied;
    // A block without any access function cannot be reached by the debugger in either direction.
    if (block.writeMau.empty() && block.writeBytes.empty() && block.readMau.empty() &&
        block.readBytes.empty())
        return ksnapi::SKIV_STATUS_GeneralError;

    const bool sideEffects = doSideEffects != 0;
    const uint64_t last = block.lastAddr();
    SKIVReturn_t status = ksnapi::SKIV_STATUS_OK;
    // The MAU function is preferred when both kinds are set; the byte function is used only in its
    // absence.
    const bool useMau = write ? !block.writeMau.empty() : !block.readMau.empty();
    const bool useBytes = write ? !block.writeBytes.empty() : !block.readBytes.empty();
    // The block has functions for the other direction only. A write then fails, whereas a read
    // returns OK with *actual still 0, so readers have to look at the count.
    if (!useMau && !useBytes)
        return write ? ksnapi::SKIV_STATUS_GeneralError : ksnapi::SKIV_STATUS_OK;

    if (useMau) {
        // One local entry for the common single-MAU unit; one array per call otherwise.
        uint64_t single = 0;
        std::vector<uint64_t> many;
        uint64_t* values = &single;
        if (k > 1) {
            many.resize(k);
            values = many.data();
        }
        // Tells the access function the shape of each unit, along with the tag that was given when
        // the block was added.
        const MemAccessContext context{k, bytesPerMau, block.tag};
        const SKIVBinding<MemMauFunc>& f = write ? block.writeMau : block.readMau;
        const bool transferable = mauWidthSupported(bytesPerMau);
        for (uint32_t i = 0; i < units; ++i) {
            // Addresses count MAUs, not bytes, so each unit advances by k: from 0x100 with k = 4
            // the units start at 0x100, 0x104 and 0x108.
            const uint64_t unitAddr = addr + static_cast<uint64_t>(i) * k;
            // Stops at the end of the block, or where the address wraps. With a last address of
            // 0x10F, four units of k = 4 from 0x108 transfer those at 0x108 and 0x10C and stop at
            // 0x110, leaving *actual at 2.
            if (unitAddr < addr || unitAddr > last) break;
            uint8_t* unit = data + static_cast<size_t>(i) * unitSize;
            if (write && transferable) {
                for (uint32_t m = 0; m < k; ++m) {
                    // Cleared first because the copy fills only bytesPerMau of the eight bytes,
                    // and the array still holds the previous unit's values.
                    values[m] = 0;
                    std::memcpy(&values[m], unit + m * bytesPerMau, bytesPerMau);
                }
            }
            // The function gets the space's registered id, not its position, and an address
            // relative to the start of the block. Its result is translated into a debugger status
            // before it is tested.
            status = AccessFuncResultToSkivStatus(f.function(f.object, space.id, blockIndex,
                                                             unitAddr - block.startAddr, k, values,
                                                             sideEffects, context));
            // Copied out before the status is tested, so the buffer of a failing unit is written
            // as well, although *actual does not count it.
            if (!write && transferable)
                for (uint32_t m = 0; m < k; ++m)
                    std::memcpy(unit + m * bytesPerMau, &values[m], bytesPerMau);
            if (status != ksnapi::SKIV_STATUS_OK) break;
            ++*actual;
        }
    } else {
        for (uint32_t i = 0; i < units; ++i) {
            const uint64_t unitAddr = addr + static_cast<uint64_t>(i) * k;
            if (unitAddr < addr || unitAddr > last) break;
            uint8_t* unit = data + static_cast<size_t>(i) * unitSize;
            // The byte function takes a whole unit in one call, directly on the caller's buffer.
            // It gets the offset within the block and the block's start address separately.
            const uint32_t offset = static_cast<uint32_t>(unitAddr - block.startAddr);
            status = write ? block.writeBytes.function(block.writeBytes.object, block.tag, offset,
                                                       block.startAddr, unit, unitSize, sideEffects)
                           : block.readBytes.function(block.readBytes.object, block.tag, offset,
                                                      block.startAddr, unit, unitSize, sideEffects);
            if (status != ksnapi::SKIV_STATUS_OK) return status;
            ++*actual;
        }
    }
    if (status != ksnapi::SKIV_STATUS_OK) return status;
    // No function reported an error, but the loop ran into the end of the block. The units before
    // it have been transferred and *actual says how many.
    if (*actual < units) return ksnapi::SKIV_STATUS_GeneralError;
    // Listeners are told to refresh once per call, and only after a complete write. A write to a
    // child's space returned earlier and causes no refresh from here.
    if (write) m_callbackObj->refresh(ksnapi::SKIV_REFRESH_Memory);
    return ksnapi::SKIV_STATUS_OK;
}

// --- Queries over the own spaces ---

SKIVReturn_t SKIVBase::SKIVMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                        uint32_t* actualNumOfMemSpaces,
                                        ksnapi::SKIVMemSpaceInfo_t* memSpaces) {
    if (!actualNumOfMemSpaces || !memSpaces) return ksnapi::SKIV_STATUS_IllegalArgument;
    *actualNumOfMemSpaces = 0;
    // The first query merges the children, so it has to come before the sizes and the merged map
    // are read.
    prepareQuery();
    uint32_t c = 0;
    while (c < desiredNumOfMemSpaces) {
        // Kept in 64 bits so that start plus c cannot wrap. A number above kNone is treated as the
        // end of the list instead of being narrowed to a valid one.
        const uint64_t p = static_cast<uint64_t>(startMemSpaceIndex) + c;
        if (p >= m_memorySpaces.size()) {
            auto it = m_merged && p <= kNone ? m_mergedMemorySpaces.find(static_cast<uint32_t>(p))
                                             : m_mergedMemorySpaces.end();
            if (it == m_mergedMemorySpaces.end() || !it->second.child) break;
            const TargetOrigin& origin = it->second;
            // Consecutive spaces of one child are fetched in one call. A child with three spaces
            // has run lengths 3, 2 and 1, so a listing that starts at its second space with room
            // for ten asks for two. The minimum of 1 covers an entry without a run length.
            const uint32_t asked =
                std::min(std::max(origin.runLength, 1u), desiredNumOfMemSpaces - c);
            uint32_t got = 0;
            // A child that fails or lists nothing ends the listing: it is not asked again.
            if (origin.child->SKIVMemGetSpaces(origin.childIndex, asked, &got, memSpaces + c) !=
                    ksnapi::SKIV_STATUS_OK ||
                got == 0)
                break;
            // The child's count is not allowed past the records it was asked for, since the loop
            // and c rely on it.
            got = std::min(got, asked);
            for (uint32_t k = 0; k < got; ++k) {
                ksnapi::SKIVMemSpaceInfo_t& out = memSpaces[c + k];
                // Built as a separate string because out.memSpaceName is both source and
                // destination: prefix "cpu1." and name "RAM" become "cpu1.RAM".
                const std::string name = origin.prefix + out.memSpaceName;
                // Replaces the child's own number with the merged one, which is what later calls
                // on this target expect.
                out.memSpaceId = startMemSpaceIndex + c + k;
                ksnapi::copySKIVText(out.memSpaceName, name.c_str());
            }
            c += got;
            // A short answer ends the listing, so the caller gets a run without gaps. After a full
            // answer the next number is looked up, which may belong to another child.
            if (got < asked) break;
            continue;
        }
        const MemorySpace& s = m_memorySpaces[p];
        ksnapi::SKIVMemSpaceInfo_t& out = memSpaces[c];
        ksnapi::copySKIVText(out.memSpaceName, s.name.c_str());
        ksnapi::copySKIVText(out.description, s.description.c_str());
        // The position is reported, not the registered id: a space added first with id 7 is listed
        // as 0, and 0 is what memory accesses must use.
        out.memSpaceId = static_cast<uint32_t>(p);
        out.bitsPerMau = s.bitsPerMau;
        out.maxAddress = s.maxAddress;
        out.nrMemBlocks = static_cast<uint32_t>(s.blocks.size());
        out.isProgramMemory = s.isProgramMemory;
        out.minAddress = 0;
        out.isVirtualMemory = s.isVirtualMemory;
        out.isCache = s.isCache;
        out.endianness = s.endianness;
        out.invariance = s.invariance;
        ++c;
    }
    *actualNumOfMemSpaces = c;
    return ksnapi::SKIV_STATUS_OK;
}

// Lists the blocks of one space, chosen by its position. An unknown space is not an error: the
// answer is OK with a count of 0. For a child's space only the space number is translated; the
// block index is passed on as it is.
SKIVReturn_t SKIVBase::SKIVMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                        uint32_t desiredNumOfMemBlocks,
                                        uint32_t* actualNumOfMemBlocks,
                                        ksnapi::SKIVMemBlockInfo_t* memBlocks) {
    if (!actualNumOfMemBlocks || !memBlocks) return ksnapi::SKIV_STATUS_IllegalArgument;
    *actualNumOfMemBlocks = 0;
    prepareQuery();
    if (memorySpace >= m_memorySpaces.size()) {
        auto it = m_merged ? m_mergedMemorySpaces.find(memorySpace) : m_mergedMemorySpaces.end();
        if (it == m_mergedMemorySpaces.end() || !it->second.child) return ksnapi::SKIV_STATUS_OK;
        return it->second.child->SKIVMemGetBlocks(it->second.childIndex, memBlockIndex,
                                                  desiredNumOfMemBlocks, actualNumOfMemBlocks,
                                                  memBlocks);
    }
    const std::vector<MemoryBlock>& blocks = m_memorySpaces[memorySpace].blocks;
    uint32_t c = 0;
    // A 64-bit index, so stepping past the largest 32-bit value cannot wrap round to block 0.
    for (uint64_t b = memBlockIndex; b < blocks.size() && c < desiredNumOfMemBlocks; ++b, ++c) {
        const MemoryBlock& block = blocks[b];
        ksnapi::SKIVMemBlockInfo_t& out = memBlocks[c];
        ksnapi::copySKIVText(out.name, block.name.c_str());
        ksnapi::copySKIVText(out.description, block.description.c_str());
        out.id = static_cast<uint16_t>(b);
        out.parentID = block.parentID;
        out.startAddr = block.startAddr;
        // Inclusive: the last address that still belongs to the block.
        out.endAddr = block.lastAddr();
        out.cyclesToAccess = block.cyclesToAccess;
        out.readWrite = block.readWrite;
        std::memcpy(out.supportedMultiplesOfMAU, block.supportedMultiplesOfMAU,
                    sizeof out.supportedMultiplesOfMAU);
        out.endianness = block.endianness;
        out.invariance = block.invariance;
    }
    *actualNumOfMemBlocks = c;
    return ksnapi::SKIV_STATUS_OK;
}

// Translates through the block that holds the address. Every failure, be it an unknown space, no
// block at the address, no translation function or a refusal by that function, returns spaceId
// kNone and an address of all ones.
SKIVAddrComplete_t SKIVBase::SKIVVirtualToPhysical(SKIVAddrComplete_t vaddr) {
    SKIVAddrComplete_t result;
    result.overlay = 0;
    result.location.spaceId = kNone;
    result.location.addr = ~uint64_t(0);
    const uint32_t space = vaddr.location.spaceId;
    if (space >= m_memorySpaces.size()) {
        // This function does not trigger the merge itself, so children's spaces are recognised
        // only after a listing has done so.
        auto it = m_merged ? m_mergedMemorySpaces.find(space) : m_mergedMemorySpaces.end();
        if (it == m_mergedMemorySpaces.end() || !it->second.child) return result;
        SKIVAddrComplete_t childAddress = vaddr;
        childAddress.location.spaceId = it->second.childIndex;
        return it->second.child->SKIVVirtualToPhysical(childAddress);
    }
    const uint32_t blockIndex = findMemoryBlock(space, vaddr.location.addr);
    if (blockIndex == kNone) return result;
    const MemoryBlock& block = m_memorySpaces[space].blocks[blockIndex];
    if (block.virtualToPhysical.empty()) return result;
    uint64_t paddr = 0;
    // Zero from the function means success. Only then is the prepared failure value overwritten;
    // the physical address is reported in the same space as the virtual one.
    if (block.virtualToPhysical.function(block.virtualToPhysical.object, vaddr.location.addr, space,
                                         &paddr, false, block.owner) == 0) {
        result.location.spaceId = space;
        result.location.addr = paddr;
    }
    return result;
}

// The reverse translation is not offered: any input gives spaceId kNone. The address is 0 here and
// all ones in SKIVVirtualToPhysical, so callers should recognise failure by the space and not by
// the address.
SKIVAddrComplete_t SKIVBase::SKIVPhysicalToVirtual(SKIVAddrComplete_t) {
    SKIVAddrComplete_t result;
    result.overlay = 0;
    result.location.spaceId = kNone;
    result.location.addr = 0;
    return result;
}

}  // namespace tq
