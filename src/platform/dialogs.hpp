#pragma once
// Native dialogs: questions, messages and pickers. Each call blocks its caller until the
// person answers, so command bodies call them from tasks, never from the event loop.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pm {

struct FileFilter {
  std::string name;                     // "ZIP"
  std::vector<std::string> extensions;  // {"zip"}
};

enum class MessageKind { Info, Warning, Error };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual bool ask(const std::string& title, const std::string& message) = 0;
  virtual void message(const std::string& title, const std::string& message, MessageKind kind) = 0;
  virtual std::optional<std::filesystem::path> pick_file(
      const std::string& title, const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::filesystem::path> pick_folder(const std::string& title) = 0;
};

}  // namespace pm
