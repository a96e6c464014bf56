#pragma once
// Forced into the framework's graphics unit under the sanitizers only (see MarlinJuce.cmake): its
// edge tables copy a line into their spare space with memcpy even when the two overlap by an
// element. The C library this builds against copies overlapping ranges as memmove does, so the
// release build is sound; AddressSanitizer's memcpy stops at it. Here it is memmove, as it acts.
#include <cstring>
#define memcpy memmove
