/*
 * Declares the runtime's handle types and a thin class that turns each call into a jump through
 * the runtime's function table. Control starts at the library's base entry, whose GetApi yields
 * the table for Api to wrap; then come environment, options, session, tensors and Run. Calls that
 * can fail return a status, null on success, which the caller must release. Objects received
 * through out pointers are mostly the caller's to release with the matching call.
 */
#pragma once

// The few entries of the ONNX Runtime C interface that the sound search calls.
// The runtime is loaded at run time by file name; nothing here links against it.
// The function table is addressed by slot number: the slots below belong to the
// frozen first version of the table, which every later version keeps in place.

#include <cstddef>
#include <cstdint>

extern "C"
{
// Declared but never defined: these are handled by pointer only, and their layout stays the
// runtime's own business.
struct OrtEnv;
struct OrtStatus;
struct OrtMemoryInfo;
struct OrtSession;
struct OrtSessionOptions;
struct OrtValue;
struct OrtRunOptions;
struct OrtTensorTypeAndShapeInfo;

// Shared with the runtime in memory, so the order and types of the members must not change.
struct OrtAllocator
{
    uint32_t version;
    void* (*Alloc) (OrtAllocator* self, size_t size);
    void (*Free) (OrtAllocator* self, void* p);
    const OrtMemoryInfo* (*Info) (const OrtAllocator* self);
};

struct OrtApi; // opaque: read through kt::ort::Api below

struct OrtApiBase
{
    // Returns null when the library does not support the requested version, so check the result
    // before building an Api on it.
    const OrtApi* (*GetApi) (uint32_t version) noexcept;
    const char* (*GetVersionString)() noexcept;
};
}

namespace kt::ort
{
// The version to request from GetApi. An older library refuses it, even though the slots used here
// exist in every version.
constexpr uint32_t apiVersion = 23;

// The numbers are those of the runtime's own enums and must match them. The int base fits the
// plain int parameters of the wrappers below.
enum LoggingLevel : int { loggingError = 3 };
enum GraphOptimizationLevel : int { enableAll = 99 };
enum AllocatorType : int { arenaAllocator = 1 };
enum MemType : int { memTypeDefault = 0 };
enum ElementType : int { elementFloat = 1, elementInt64 = 7 };

using GetApiBaseFn = const OrtApiBase* (*)() noexcept;

// Typed access to the slots of the runtime's function table.
class Api
{
public:
    // Keeps the pointer without checking or owning it: the table must not be null, and the library
    // must stay loaded while this object is used. Reading the table as an array works because each
    // of its members is one function pointer.
    explicit Api (const OrtApi* table) : slots (reinterpret_cast<void* const*> (table)) {}

    // The text belongs to the status, so copy it before ReleaseStatus.
    const char* GetErrorMessage (const OrtStatus* s) const { return fn<const char* (*) (const OrtStatus*)> (2) (s); }
    // The environment must outlive the sessions created from it.
    OrtStatus* CreateEnv (int level, const char* logId, OrtEnv** out) const
    {
        return fn<OrtStatus* (*) (int, const char*, OrtEnv**)> (3) (level, logId, out);
    }
    OrtStatus* DisableTelemetryEvents (const OrtEnv* env) const { return fn<OrtStatus* (*) (const OrtEnv*)> (6) (env); }
    OrtStatus* CreateSession (const OrtEnv* env, const char* path, const OrtSessionOptions* options, OrtSession** out) const
    {
        return fn<OrtStatus* (*) (const OrtEnv*, const char*, const OrtSessionOptions*, OrtSession**)> (7) (env, path, options, out);
    }
    // inputNames and inputs run in parallel over inputCount, outputNames and outputs over
    // outputCount. An output that is null on entry is allocated by the runtime and then has to go
    // to ReleaseValue. runOptions may be null for the defaults.
    OrtStatus* Run (OrtSession* session, const OrtRunOptions* runOptions, const char* const* inputNames,
                    const OrtValue* const* inputs, size_t inputCount, const char* const* outputNames,
                    size_t outputCount, OrtValue** outputs) const
    {
        return fn<OrtStatus* (*) (OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*, size_t,
                                  const char* const*, size_t, OrtValue**)> (9) (session, runOptions, inputNames, inputs,
                                                                                inputCount, outputNames, outputCount, outputs);
    }
    OrtStatus* CreateSessionOptions (OrtSessionOptions** out) const { return fn<OrtStatus* (*) (OrtSessionOptions**)> (10) (out); }
    OrtStatus* SetSessionGraphOptimizationLevel (OrtSessionOptions* o, int level) const
    {
        return fn<OrtStatus* (*) (OrtSessionOptions*, int)> (23) (o, level);
    }
    // With 0 the runtime picks the number of threads itself.
    OrtStatus* SetIntraOpNumThreads (OrtSessionOptions* o, int n) const { return fn<OrtStatus* (*) (OrtSessionOptions*, int)> (24) (o, n); }
    OrtStatus* SessionGetInputCount (const OrtSession* s, size_t* out) const
    {
        return fn<OrtStatus* (*) (const OrtSession*, size_t*)> (30) (s, out);
    }
    // The name is allocated with the given allocator and must be returned to the same one through
    // AllocatorFree. i must be below the count from SessionGetInputCount.
    OrtStatus* SessionGetInputName (const OrtSession* s, size_t i, OrtAllocator* a, char** out) const
    {
        return fn<OrtStatus* (*) (const OrtSession*, size_t, OrtAllocator*, char**)> (36) (s, i, a, out);
    }
    OrtStatus* SessionGetOutputName (const OrtSession* s, size_t i, OrtAllocator* a, char** out) const
    {
        return fn<OrtStatus* (*) (const OrtSession*, size_t, OrtAllocator*, char**)> (37) (s, i, a, out);
    }
    // The tensor uses the caller's buffer without copying it, so data must stay alive and in place
    // until the value is released. bytes is a size, not an element count: a 1 x 128 tensor of
    // int64 needs 1024.
    OrtStatus* CreateTensorWithDataAsOrtValue (const OrtMemoryInfo* info, void* data, size_t bytes, const int64_t* shape,
                                               size_t shapeLen, int type, OrtValue** out) const
    {
        return fn<OrtStatus* (*) (const OrtMemoryInfo*, void*, size_t, const int64_t*, size_t, int, OrtValue**)> (49) (
            info, data, bytes, shape, shapeLen, type, out);
    }
    // Points into the tensor's own memory and is valid only until the value is released.
    OrtStatus* GetTensorMutableData (OrtValue* v, void** out) const { return fn<OrtStatus* (*) (OrtValue*, void**)> (51) (v, out); }
    OrtStatus* GetTensorElementType (const OrtTensorTypeAndShapeInfo* i, int* out) const
    {
        return fn<OrtStatus* (*) (const OrtTensorTypeAndShapeInfo*, int*)> (60) (i, out);
    }
    OrtStatus* GetDimensionsCount (const OrtTensorTypeAndShapeInfo* i, size_t* out) const
    {
        return fn<OrtStatus* (*) (const OrtTensorTypeAndShapeInfo*, size_t*)> (61) (i, out);
    }
    // n is the room in dims; take it from GetDimensionsCount first.
    OrtStatus* GetDimensions (const OrtTensorTypeAndShapeInfo* i, int64_t* dims, size_t n) const
    {
        return fn<OrtStatus* (*) (const OrtTensorTypeAndShapeInfo*, int64_t*, size_t)> (62) (i, dims, n);
    }
    // The product of the dimensions: 1 x 128 x 384 gives 49152 elements, not bytes.
    OrtStatus* GetTensorShapeElementCount (const OrtTensorTypeAndShapeInfo* i, size_t* out) const
    {
        return fn<OrtStatus* (*) (const OrtTensorTypeAndShapeInfo*, size_t*)> (64) (i, out);
    }
    // Creates a new object on each call, to be given to ReleaseTensorTypeAndShapeInfo.
    OrtStatus* GetTensorTypeAndShape (const OrtValue* v, OrtTensorTypeAndShapeInfo** out) const
    {
        return fn<OrtStatus* (*) (const OrtValue*, OrtTensorTypeAndShapeInfo**)> (65) (v, out);
    }
    OrtStatus* CreateCpuMemoryInfo (int type, int memType, OrtMemoryInfo** out) const
    {
        return fn<OrtStatus* (*) (int, int, OrtMemoryInfo**)> (69) (type, memType, out);
    }
    OrtStatus* AllocatorFree (OrtAllocator* a, void* p) const { return fn<OrtStatus* (*) (OrtAllocator*, void*)> (76) (a, p); }
    // This allocator belongs to the runtime and must not be released.
    OrtStatus* GetAllocatorWithDefaultOptions (OrtAllocator** out) const { return fn<OrtStatus* (*) (OrtAllocator**)> (78) (out); }
    // The release calls return no status. Release values and sessions before the environment.
    void ReleaseEnv (OrtEnv* p) const { fn<void (*) (OrtEnv*)> (92) (p); }
    void ReleaseStatus (OrtStatus* p) const { fn<void (*) (OrtStatus*)> (93) (p); }
    void ReleaseMemoryInfo (OrtMemoryInfo* p) const { fn<void (*) (OrtMemoryInfo*)> (94) (p); }
    void ReleaseSession (OrtSession* p) const { fn<void (*) (OrtSession*)> (95) (p); }
    void ReleaseValue (OrtValue* p) const { fn<void (*) (OrtValue*)> (96) (p); }
    void ReleaseTensorTypeAndShapeInfo (OrtTensorTypeAndShapeInfo* p) const { fn<void (*) (OrtTensorTypeAndShapeInfo*)> (99) (p); }
    void ReleaseSessionOptions (OrtSessionOptions* p) const { fn<void (*) (OrtSessionOptions*)> (100) (p); }

private:
    // Nothing checks that F fits the slot: a wrong number or signature still compiles and calls
    // some other function with the wrong arguments. Slots count from 0, so slot 2 is the third
    // pointer of the table.
    template <typename F>
    F fn (int slot) const
    {
        return reinterpret_cast<F> (slots[slot]);
    }

    void* const* slots;
};
} // namespace kt::ort
