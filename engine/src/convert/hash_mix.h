/*
 * The engine's two small hashes: FNV-1a over bytes, and the 64-bit
 * finaliser that spreads a value's bits before it is combined or bucketed.
 * Fingerprints and duplicate searches only; nothing depends on their values
 * outside one run.
 */
#ifndef ORVEL_ENGINE_HASH_MIX_H
#define ORVEL_ENGINE_HASH_MIX_H

#include <stddef.h>
#include <stdint.h>

static inline uint64_t hash_fnv_bytes(uint64_t hash, const unsigned char* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

static inline uint64_t hash_mix64(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

#endif
