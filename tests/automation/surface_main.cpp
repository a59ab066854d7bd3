// The surface tests share one registration of NUVA.dll and the main thread's apartment.
#include <gtest/gtest.h>

#include "tests/automation/nuva_client.hpp"

namespace {

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new nuva::test::RegisteredNuva);

}  // namespace
