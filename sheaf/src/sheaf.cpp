// The bridge's sources live under src/ffi, src/runtime, src/bridge, src/ops,
// src/types and src/io.
