// The outcome of a step that can fail for a reason the user should read: success, or failure
// with the reason (the system's text, such as "No such file or directory"). The one shape in
// which the core passes a reason up.
#pragma once

#include <string>
#include <utility>

namespace kestul {

class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(std::string reason) { return Status(std::move(reason)); }

  bool IsOk() const { return m_ok; }
  explicit operator bool() const { return m_ok; }
  // Empty when the step succeeded.
  const std::string& Reason() const { return m_reason; }

  bool operator==(const Status& other) const {
    return m_ok == other.m_ok && m_reason == other.m_reason;
  }
  bool operator!=(const Status& other) const { return !(*this == other); }

 private:
  Status() = default;
  explicit Status(std::string reason) : m_reason(std::move(reason)), m_ok(false) {}

  std::string m_reason;
  bool m_ok = true;
};

}  // namespace kestul
