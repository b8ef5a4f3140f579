// Joining independently compressed deflate streams into one, for the PNG
// writer's row bands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::codecs {

// Turns the complete raw deflate stream data[0, size) into the open front
// part of a longer stream: the final flag of its last block is cleared and
// an empty stored block ends it on a byte boundary, so another stream's
// blocks may follow. The buffer must have 16 bytes of room past `size`.
// Returns the new size, or 0 when the data is not a well-formed stream.
size_t OpenDeflateTail(uint8_t* data, size_t size);

// The Adler-32 of A followed by B, from adler(A), adler(B) and B's length.
uint32_t AdlerCombine(uint32_t adlerA, uint32_t adlerB, size_t lengthB);

}  // namespace platform::codecs
