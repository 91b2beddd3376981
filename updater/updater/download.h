// The package download: the fetch step; UpdateManager::DownloadUpdate is declared in types.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace updater {

// Takes the body as it arrives, chunk by chunk; stops the transfer by raising a panic.
using BodySink = std::function<void(std::string_view chunk)>;

// One GET for `url`, whatever the status code. Once a response has come, `openSink` is called
// and the body, bytes unchanged, is streamed into the sink it returns, so the body is never held
// whole. Returns the request's error (no response: `openSink` is not called) or the body's read
// error. The body is closed on every way out; a failed close is a panic that carries its error.
platform::Result<void> getStringResponse(const std::string& url, const std::function<BodySink()>& openSink);

}  // namespace updater
