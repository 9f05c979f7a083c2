#pragma once
// What other modules may use of the small shared value types.
#include "util/bitset.hpp"
#include "util/curve.hpp"
#include "util/projection.hpp"
#include "util/result.hpp"
#include "util/vec2.hpp"
