// Libraries opened on first use: a function found is the library's own, and a missing library or
// symbol is reported by name instead of leaving a null pointer to be called.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/shared_library.h"

namespace orrindal {
namespace {

TEST(SharedLibrary, BindsFunctionsAndNamesWhatIsMissing) {
  SharedLibrary libm("libm.so.6");
  decltype(&::cos) cosine = nullptr;
  libm.bind(cosine, "cos");
  ASSERT_TRUE(libm.ok()) << libm.error();
  EXPECT_EQ(cosine(0.0), 1.0);

  decltype(&::cos) missing = &::cos;
  libm.bind(missing, "no_such_function");
  EXPECT_EQ(missing, nullptr);
  EXPECT_FALSE(libm.ok());
  EXPECT_EQ(libm.error(), "libm.so.6: no symbol no_such_function");
  // The first failure is the one kept.
  libm.bind(missing, "another_missing_one");
  EXPECT_EQ(libm.error(), "libm.so.6: no symbol no_such_function");

  SharedLibrary absent("liborrindal-absent.so.1");
  decltype(&::cos) never = &::cos;
  absent.bind(never, "cos");
  EXPECT_EQ(never, nullptr);
  EXPECT_FALSE(absent.ok());
  EXPECT_NE(absent.error().find("liborrindal-absent.so.1"), std::string::npos) << absent.error();
}

}  // namespace
}  // namespace orrindal
