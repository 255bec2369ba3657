#pragma once
// Whether the tests run under Wine rather than on Windows itself. Where a part of Wine falls
// short of Windows, the test meeting it skips there, saying so, and still runs on Windows.

namespace pm::test {

bool running_under_wine();

}  // namespace pm::test
