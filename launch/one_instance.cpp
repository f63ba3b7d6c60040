#include "launch/one_instance.h"

#include <jni.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/exception.h"
#include "launch/info_keys.h"
#include "launch/instance_message.h"
#include "launch/process_state.h"
#include "launch/program_arguments.h"
#include "platform/background_work.h"
#include "platform/file_system.h"
#include "platform/instance_endpoint.h"
#include "platform/log.h"
#include "platform/runtime_library.h"

namespace launch {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::JavaLaunch, reason);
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

using GetCreatedJavaVMs = jint(JNICALL*)(JavaVM**, jsize, jsize*);

// The running JVM, once it has been created. JDK 17 reports its VM while still creating it,
// when no thread may attach yet; the VM starts its periodic task thread ("VM Periodic Task")
// at the end of its creation. Later JDKs report the VM only once it is created; a VM without
// that thread is taken after a few seconds.
JavaVM* createdJavaVm() {
  std::optional<std::chrono::steady_clock::time_point> seen;
  for (;;) {
    auto find =
        reinterpret_cast<GetCreatedJavaVMs>(platform::loadedJvmSymbol("JNI_GetCreatedJavaVMs"));
    JavaVM* vm = nullptr;
    jsize count = 0;
    if (find != nullptr && find(&vm, 1, &count) == JNI_OK && count == 1) {
      if (!seen) seen = std::chrono::steady_clock::now();
      if (platform::processHasThreadNamed("VM Periodic Tas") ||
          std::chrono::steady_clock::now() - *seen > std::chrono::seconds(3)) {
        return vm;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Prints the pending exception, if any, with its stack trace and clears it.
bool clearedException(JNIEnv* env) {
  if (!env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

// A later launch's message, and its ticket at the server, answered once the handler has it.
struct Handed {
  InstanceMessage message;
  platform::MessageServer::Ticket ticket = 0;
};

// The application's handler, called on a daemon thread of its own attached to the running JVM,
// with each launch's arguments in the order they came. Each launch is answered as its call
// begins, not when its message arrives: an instance that ends before (the application was
// exiting) answers nothing, and the launch takes its place instead of being lost; a handler
// that ends the application has answered its own launch. A launch that gave up waiting (and
// failed) is not passed on; one whose arguments the handler cannot take is told so.
class OpenHandler {
 public:
  OpenHandler(std::string handler, platform::MessageServer& server)
      : handler_(std::move(handler)), server_(server) {}

  void push(Handed handed) {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(std::move(handed));
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    ready_.notify_one();
  }

 private:
  Handed next() {
    std::unique_lock<std::mutex> guard(mutex_);
    ready_.wait(guard, [this] { return !queue_.empty(); });
    Handed handed = std::move(queue_.front());
    queue_.pop_front();
    return handed;
  }

  void run() {
    JavaVM* vm = createdJavaVm();
    JNIEnv* env = nullptr;
    JavaVMAttachArgs attach{JNI_VERSION_1_6, const_cast<char*>("JVMOpenHandler"), nullptr};
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &attach) != JNI_OK) {
      platform::nsLog("JVMOpenHandler: cannot attach to the running Java VM");
      for (;;) server_.answer(next().ticket, platform::Answer::NotHandled);
    }
    for (;;) {
      Handed handed = next();
      bool called = false;
      // A few references at a time: each argument's is dropped once it is in the array, so that
      // the frame's size does not grow with the arguments (the JVM caps it at 65,536).
      if (env->PushLocalFrame(32) == JNI_OK) {
        called = call(env, handed);
        env->PopLocalFrame(nullptr);
      }
      clearedException(env);
      if (!called) server_.answer(handed.ticket, platform::Answer::NotHandled);
    }
  }

  // A Java string from an argument's bytes, decoded as the Java launcher decodes main's.
  jstring platformString(JNIEnv* env, const std::string& bytes) {
    if (helper_ == nullptr) {
      jclass helper = env->FindClass("sun/launcher/LauncherHelper");
      if (helper != nullptr) {
        make_ = env->GetStaticMethodID(helper, "makePlatformString", "(Z[B)Ljava/lang/String;");
        helper_ = static_cast<jclass>(env->NewGlobalRef(helper));
        env->DeleteLocalRef(helper);
      }
      env->ExceptionClear();
    }
    if (helper_ == nullptr || make_ == nullptr) return env->NewStringUTF(bytes.c_str());
    jbyteArray array = env->NewByteArray(jsize(bytes.size()));
    if (array == nullptr) return nullptr;
    env->SetByteArrayRegion(array, 0, jsize(bytes.size()),
                            reinterpret_cast<const jbyte*>(bytes.data()));
    auto text = static_cast<jstring>(env->CallStaticObjectMethod(helper_, make_, JNI_TRUE, array));
    env->DeleteLocalRef(array);
    return text;
  }

  void setWorkingDirectoryProperty(JNIEnv* env, const std::string& directory) {
    jclass system = env->FindClass("java/lang/System");
    jmethodID set = system != nullptr
                        ? env->GetStaticMethodID(system, "setProperty",
                                                 "(Ljava/lang/String;Ljava/lang/String;)Ljava/"
                                                 "lang/String;")
                        : nullptr;
    jstring name = env->NewStringUTF("HandedWorkingDirectory");
    jstring value = platformString(env, directory);
    if (set != nullptr && name != nullptr && value != nullptr) {
      env->CallStaticObjectMethod(system, set, name, value);
    }
    clearedException(env);
  }

  // Whether the handler was called (its launch answered just before); false when it cannot be.
  bool call(JNIEnv* env, Handed& handed) {
    const InstanceMessage& message = handed.message;
    std::size_t dot = handler_.rfind('.');
    jclass handlerClass = nullptr;
    jmethodID method = nullptr;
    if (dot != std::string::npos && dot > 0 && dot + 1 < handler_.size()) {
      std::string className = handler_.substr(0, dot);
      for (char& c : className) {
        if (c == '.') c = '/';
      }
      handlerClass = env->FindClass(className.c_str());
      method = handlerClass != nullptr
                   ? env->GetStaticMethodID(handlerClass, handler_.substr(dot + 1).c_str(),
                                            "([Ljava/lang/String;)V")
                   : nullptr;
    }
    if (method == nullptr) {
      clearedException(env);
      platform::nsLog("JVMOpenHandler %@ is no static method (String[]) of the application",
                      handler_);
      return false;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray array = env->NewObjectArray(jsize(message.arguments.size()), stringClass, nullptr);
    if (array == nullptr) {
      clearedException(env);
      return false;
    }
    for (std::size_t i = 0; i < message.arguments.size(); ++i) {
      jstring argument = platformString(env, message.arguments[i]);
      if (argument == nullptr || clearedException(env)) return false;
      env->SetObjectArrayElement(array, jsize(i), argument);
      env->DeleteLocalRef(argument);
    }
    setWorkingDirectoryProperty(env, message.workingDirectory);
    // The launch gave up waiting, and failed: its arguments go no further.
    if (!server_.answer(handed.ticket, platform::Answer::Taken)) return true;
    env->CallStaticVoidMethod(handlerClass, method, array);
    // The application's exception is shown and goes no further.
    clearedException(env);
    return true;
  }

  std::string handler_;
  platform::MessageServer& server_;
  jclass helper_ = nullptr;
  jmethodID make_ = nullptr;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Handed> queue_;
  bool started_ = false;
};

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
  std::optional<std::string> folder = platform::privateEndpointFolder();
  if (!folder) return std::nullopt;
  std::string name = endpointName(plan.identity, *folder);
  if (!platform::isInstanceListening(*folder, name)) return std::nullopt;
  return name;
}

std::optional<int> carryOutOneInstance(const OneInstancePlan& plan, bool mayClaim) {
  if (isSettled) return std::nullopt;
  std::string why;
  std::optional<std::string> folder = platform::privateEndpointFolder(&why);
  if (!folder) {
    // No one else may keep the application from starting: it runs, without the rule. The image
    // that would take the endpoint says so, once.
    if (mayClaim) {
      isSettled = true;
      platform::nsLog(
          "The application allows one running instance, but %@; it starts without that rule", why);
    }
    return std::nullopt;
  }
  std::string name = endpointName(plan.identity, *folder);
  std::optional<std::string> bytes = encodeInstanceMessage(plan.message);
  if (!bytes) fail("The program arguments are too long to hand to the running instance");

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
      return 0;
    }
    case platform::Claim::Outcome::Claimed: {
      isSettled = true;
      if (isDebugging) platform::nsLog("The running instance of %@ from now on", name);
      serveLaterLaunches(claim, plan.handler, isDebugging);
      platform::runAtExit(
          [folder = *folder, name, claim] { platform::closeOwnEndpoint(folder, name, claim); });
      return std::nullopt;
    }
    case platform::Claim::Outcome::Failed:
      break;
  }
  if (claim.reason.empty()) return std::nullopt;
  fail("The application allows one running instance, but it cannot be reached: " + claim.reason);
}

}  // namespace launch
