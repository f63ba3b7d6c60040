#include "launch/one_instance.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/exception.h"
#include "launch/info_keys.h"
#include "launch/instance_message.h"
#include "launch/open_handler.h"
#include "launch/process_state.h"
#include "launch/program_arguments.h"
#include "platform/background_work.h"
#include "platform/file_system.h"
#include "platform/instance_endpoint.h"
#include "platform/log.h"

namespace launch {
namespace {

// The launch goes on: this process is the instance, or there is none to be.
base::Result<std::optional<int>> goOn() {
  return std::optional<int>();
}

base::Failure failure(std::string reason) {
  return base::Failure{base::FailureKind::JavaLaunch, std::move(reason)};
}

// The endpoint's file name: the identifier where it makes a short plain name whose socket path
// the system can bind, else its digest.
std::string endpointName(const std::string& identity, const std::string& folder) {
  bool plain = !identity.empty() && identity.size() <= 64 && identity[0] != '.' &&
               folder.size() + identity.size() + std::string_view("/.socket").size() <=
                   platform::longestSocketPath();
  for (char c : identity) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-');
  }
  return plain ? identity : "id-" + base::digestHex(identity);
}

// A whole message's time: a later launch writes it at once, in far less.
constexpr std::chrono::seconds kMessageDeadline{10};

// The instance's server and handler live as long as the process: their threads may still run
// while the process exits.
platform::MessageServer* instanceServer = nullptr;
OpenHandler* instanceHandler = nullptr;

// The instance's side: takes each later launch's message, answers it and passes it on.
void serveLaterLaunches(const platform::Claim& claim, std::optional<std::string> handler,
                        bool tracing) {
  instanceServer =
      new platform::MessageServer(claim.listener, kInstanceMessageLimit, kMessageDeadline);
  if (handler) instanceHandler = new OpenHandler(*handler, *instanceServer);
  platform::MessageServer* server = instanceServer;
  OpenHandler* open = instanceHandler;
  std::thread([server, open, tracing] {
    server->serve([&](platform::MessageServer::Ticket ticket, std::string bytes) {
      std::optional<InstanceMessage> message = decodeInstanceMessage(bytes);
      if (message && tracing) {
        platform::nsLog("A later launch handed over %d arguments", int(message->arguments.size()));
      }
      if (message && open) {
        open->push({std::move(*message), ticket});
      } else {
        server->answer(ticket, message ? platform::Answer::Taken : platform::Answer::Refused);
      }
    });
  }).detach();
}

// Set once this process has become the instance (or handed over): a later entry of `main` in
// the same process never looks again.
bool isSettled = false;

}  // namespace

std::optional<OneInstancePlan> planOneInstance(const Bundle& bundle,
                                               const std::vector<std::string>& programArguments,
                                               int launchCount) {
  if (launchCount > 0 || !bundle.boolSetting(keys::LSMultipleInstancesProhibited)) {
    return std::nullopt;
  }
  OneInstancePlan plan;
  plan.identity = bundle.stringSetting(keys::CFBundleIdentifier).value_or(bundle.bundlePath());
  plan.message.workingDirectory = platform::currentDirectory().value_or("/");
  plan.message.arguments = keptProgramArguments(bundle, programArguments);
  plan.handler = bundle.stringSetting(keys::JVMOpenHandler);
  return plan;
}

std::optional<std::string> runningInstance(const OneInstancePlan& plan) {
  base::Result<std::string> folder = platform::privateEndpointFolder();
  if (!folder) return std::nullopt;
  std::string name = endpointName(plan.identity, *folder);
  if (!platform::isInstanceListening(*folder, name)) return std::nullopt;
  return name;
}

base::Result<std::optional<int>> carryOutOneInstance(const OneInstancePlan& plan, bool mayClaim) {
  if (isSettled) return goOn();
  base::Result<std::string> folder = platform::privateEndpointFolder();
  if (!folder) {
    // No one else may keep the application from starting: it runs, without the rule. The image
    // that would take the endpoint says so, once.
    if (mayClaim) {
      isSettled = true;
      platform::nsLog(
          "The application allows one running instance, but %@; it starts without that rule",
          folder.failure().reason);
    }
    return goOn();
  }
  std::string name = endpointName(plan.identity, *folder);
  std::optional<std::string> bytes = encodeInstanceMessage(plan.message);
  if (!bytes) return failure("The program arguments are too long to hand to the running instance");

  platform::Claim claim;
  // An instance that took the connection but ended before it answered was exiting: the next
  // look finds its endpoint gone or unanswered, and takes its place.
  for (int attempt = 0; attempt < 20; ++attempt) {
    claim = platform::claimOrHandOver(*folder, name, *bytes, mayClaim);
    if (!claim.instanceEnded) break;
  }
  switch (claim.outcome) {
    case platform::Claim::Outcome::HandedOver: {
      isSettled = true;
      if (!plan.handler) {
        platform::nsLog(
            "The application %@ is already running; it names no JVMOpenHandler, so this launch's "
            "arguments go nowhere",
            name);
      } else if (isDebugging) {
        platform::nsLog("Handed this launch over to the running instance of %@", name);
      }
      return std::optional<int>(0);
    }
    case platform::Claim::Outcome::Claimed: {
      isSettled = true;
      if (isDebugging) platform::nsLog("The running instance of %@ from now on", name);
      serveLaterLaunches(claim, plan.handler, isDebugging);
      platform::runAtExit(
          [folder = *folder, name, claim] { platform::closeOwnEndpoint(folder, name, claim); });
      return goOn();
    }
    case platform::Claim::Outcome::Failed:
      break;
  }
  if (claim.reason.empty()) return goOn();
  return failure("The application allows one running instance, but it cannot be reached: " +
                 claim.reason);
}

}  // namespace launch
