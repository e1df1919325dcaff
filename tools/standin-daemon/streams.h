#pragma once

#include <httplib.h>

#include "scenario.h"

namespace standin {

/// Body writers for the chunked live streams. Each runs on the connection's
/// thread and stops as soon as a write fails (the client went away).

/// Sends the scripted lines, then ends the answer or stays open.
httplib::ContentProviderWithoutLength ScriptedStream(const StreamScript& script);
/// One {"up":n,"down":n} sample a second, endlessly.
httplib::ContentProviderWithoutLength TrafficStream();
/// One log entry about every second, of varied levels, endlessly.
httplib::ContentProviderWithoutLength LogStream();

}  // namespace standin
