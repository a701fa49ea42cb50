/*
 * Checks that os_error messages pair the system description with the number as "(os error N)", and
 * that Error keeps a cause apart from its own message.
 */
#include "core/util/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace mivora {
namespace {

TEST(OsError, NamesDescriptionAndNumber) {
    EXPECT_EQ(os_error(ENOENT).message(), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error(EACCES).message(), "Permission denied (os error 13)");
}

TEST(Error, KeepsItsCause) {
    Error error("failed to read configuration at /x", os_error(EACCES));
    ASSERT_NE(error.cause(), nullptr);
    EXPECT_EQ(error.cause()->message(), "Permission denied (os error 13)");
    EXPECT_EQ(error.message(), "failed to read configuration at /x");
}

}  // namespace
}  // namespace mivora
