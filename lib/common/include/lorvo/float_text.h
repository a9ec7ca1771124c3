#pragma once
// The one text form of a float that users see: the shortest digits that read back to
// the same double, written positionally (never with an exponent), "NaN", "inf" and
// "-inf" for the special values, and "-0" for negative zero.
#include <string>

namespace lorvo {

std::string format_float(double value);

}  // namespace lorvo
