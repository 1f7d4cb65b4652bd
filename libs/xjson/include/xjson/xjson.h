#pragma once
// Strict JSON records: the reader (tree.h), the writer (writer.h), any JSON value (value.h),
// declared record forms (describe.h) and typed decoding and encoding (codec.h).

#include "xjson/codec.h"     // IWYU pragma: export
#include "xjson/describe.h"  // IWYU pragma: export
#include "xjson/tree.h"      // IWYU pragma: export
#include "xjson/value.h"     // IWYU pragma: export
#include "xjson/writer.h"    // IWYU pragma: export
