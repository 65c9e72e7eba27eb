/*
 * Reassembles the device information report from fixed-size SlInfo frames and renders it as a
 * table or JSON. receive() validates each message, appends one key and value to the report being
 * built, and publishes the report whole when a frame is marked last. The getters read the
 * published report and the refusal count under the same mutex, so receive() may run on the
 * delivery thread while another thread polls.
 */
#include "host/sl_info_client.h"

#include <wire/sl_info.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace talovar::host {

void SlInfoClient::receive(std::span<const std::uint8_t> payload) {
  const std::lock_guard lock(mutex_);
  const SlInfoFrameCheck check = sl_info_frame_check(payload.data(), payload.size());
  // A malformed message is only counted; the pairs gathered so far stay in place.
  if (check != SlInfoFrameCheckOk) {
    refuse(sl_info_frame_check_text(check));
    return;
  }
  // Reaching the bound drops both the gathered pairs and this frame. After 256 unended frames the
  // 257th is refused, and the next frame starts a new report.
  if (partial_.size() == kMaxProperties) {
    partial_.clear();
    refuse("report longer than " + std::to_string(kMaxProperties) + " properties");
    return;
  }
  SlInfoIntercomFrame frame;
  std::copy(payload.begin(), payload.end(), reinterpret_cast<std::uint8_t*>(&frame));
  // The check found both terminators.
  partial_.push_back(InfoProperty{frame.key, frame.value});
  if (frame.is_last == 1) {
    // A moved-from vector is left in an unspecified state, so it is cleared before the next report
    // begins.
    complete_ = std::move(partial_);
    partial_.clear();
  }
}

void SlInfoClient::refuse(std::string problem) {
  ++refused_;
  last_problem_ = std::move(problem);
}

bool SlInfoClient::complete() const {
  const std::lock_guard lock(mutex_);
  return complete_.has_value();
}

std::optional<std::vector<InfoProperty>> SlInfoClient::report() const {
  const std::lock_guard lock(mutex_);
  return complete_;
}

std::size_t SlInfoClient::refused() const {
  const std::lock_guard lock(mutex_);
  return refused_;
}

std::string SlInfoClient::last_problem() const {
  const std::lock_guard lock(mutex_);
  return last_problem_;
}

namespace {

// The device's texts go to a terminal: no control character of theirs may reach it.
std::string printable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass untouched, so UTF-8 text survives; only C0 controls and DEL
    // become '?'.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

std::string info_table(const std::vector<InfoProperty>& report) {
  std::size_t width = 0;
  for (const InfoProperty& p : report) width = std::max(width, p.key.size());
  std::string out;
  for (const InfoProperty& p : report) {
    // Padding counts bytes, not display columns.
    out += printable(p.key) + std::string(width - p.key.size(), ' ') + "  " + printable(p.value) + "\n";
  }
  return out;
}

std::string info_json(const std::vector<InfoProperty>& report) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order; a repeated key overwrites its value at the position where
  // the key first appeared.
  for (const InfoProperty& p : report) object[p.key] = p.value;
  // The device's texts are bytes: anything that is not UTF-8 is shown as U+FFFD, not refused.
  return object.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace talovar::host
