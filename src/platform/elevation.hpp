#pragma once
// Programs started with administrator rights after the system has asked the person, and the
// check that a downloaded program carries the signature of its publisher.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/held_file.hpp"
#include "util/result.hpp"

namespace pm {

// The answers of an elevated start that are not the program's own exit code.
inline constexpr std::string_view kElevationCancelled = "cancelled";
inline constexpr std::string_view kElevationDidNotStart = "the program did not start";

class Elevation {
 public:
  virtual ~Elevation() = default;
  // Starts the program elevated and hidden, in its own folder, with the argument text as its
  // parameters; waits for its end and answers its exit code. Errors: "cancelled" (the person
  // declined), "the program did not start", or the system's text.
  virtual Result<int> run_elevated(const std::filesystem::path& program,
                                   const std::string& arguments) = 0;
  // The same for a program the caller has held open since it tested the program's bytes,
  // and holds until this returns, so that what starts is what was tested. A system that can
  // start a program from the open file does so; one that cannot starts it by its path, where
  // the hold keeps others from writing it (Windows opens it shared for reading only).
  virtual Result<int> run_elevated_held(const HeldFile& program, const std::filesystem::path& path,
                                        const std::string& arguments) {
    (void)program;
    return run_elevated(path, arguments);
  }
};

class SignatureCheck {
 public:
  virtual ~SignatureCheck() = default;
  // True only when the system reports a valid signature on the file whose signer's
  // organisation is exactly Microsoft Corporation. A check that cannot be made, or that has
  // not answered within the limit, is false.
  virtual bool signed_by_microsoft(const std::filesystem::path& file,
                                   std::chrono::milliseconds limit) = 0;
};

}  // namespace pm
