#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "launch/instance_message.h"
#include "platform/instance_endpoint.h"

/// The application's JVMOpenHandler as the one running instance calls it: through JNI, on a
/// daemon thread of its own attached to the JVM that the launch started.
namespace launch {

/// A later launch's message, and its ticket at the server, answered once the handler has it.
struct LaterLaunch {
  InstanceMessage message;
  platform::MessageServer::Ticket ticket = 0;
};

/// The handler named "package.Class.method" (a static method taking String[]), called with each
/// launch's arguments in the order they came. Each launch is answered as its call begins, not
/// when its message arrives: an instance that ends before (the application was exiting) answers
/// nothing, and the launch takes its place instead of being lost; a handler that ends the
/// application has answered its own launch. A launch that gave up waiting (and failed) is not
/// passed on; one whose arguments the handler cannot take is told so.
class OpenHandler {
 public:
  OpenHandler(std::string handler, platform::MessageServer& server);

  /// Queues the launch for the handler; the first one starts the handler's thread, which waits
  /// for the JVM to be created.
  void push(LaterLaunch launch);

 private:
  LaterLaunch next();
  void run();

  std::string handler_;
  platform::MessageServer& server_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<LaterLaunch> queue_;
  bool started_ = false;
};

}  // namespace launch
