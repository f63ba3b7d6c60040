#include "launch/open_handler.h"

#include <jni.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace launch {
namespace {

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

// The calls into the JVM of the handler's thread, attached as `env`.
class JavaCalls {
 public:
  JavaCalls(JNIEnv* env, const std::string& handler, platform::MessageServer& server)
      : env_(env), handler_(handler), server_(server) {}

  // Whether the handler was called (its launch answered just before); false when it cannot be.
  bool call(LaterLaunch& launch) {
    JNIEnv* env = env_;
    const InstanceMessage& message = launch.message;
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
      jstring argument = platformString(message.arguments[i]);
      if (argument == nullptr || clearedException(env)) return false;
      env->SetObjectArrayElement(array, jsize(i), argument);
      env->DeleteLocalRef(argument);
    }
    setWorkingDirectoryProperty(message.workingDirectory);
    // The launch gave up waiting, and failed: its arguments go no further.
    if (!server_.answer(launch.ticket, platform::Answer::Taken)) return true;
    env->CallStaticVoidMethod(handlerClass, method, array);
    // The application's exception is shown and goes no further.
    clearedException(env);
    return true;
  }

 private:
  // A Java string from an argument's bytes, decoded as the Java launcher decodes main's.
  jstring platformString(const std::string& bytes) {
    JNIEnv* env = env_;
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

  void setWorkingDirectoryProperty(const std::string& directory) {
    JNIEnv* env = env_;
    jclass system = env->FindClass("java/lang/System");
    jmethodID set = system != nullptr
                        ? env->GetStaticMethodID(system, "setProperty",
                                                 "(Ljava/lang/String;Ljava/lang/String;)Ljava/"
                                                 "lang/String;")
                        : nullptr;
    jstring name = env->NewStringUTF("HandedWorkingDirectory");
    jstring value = platformString(directory);
    if (set != nullptr && name != nullptr && value != nullptr) {
      env->CallStaticObjectMethod(system, set, name, value);
    }
    clearedException(env);
  }

  JNIEnv* env_;
  const std::string& handler_;
  platform::MessageServer& server_;
  jclass helper_ = nullptr;
  jmethodID make_ = nullptr;
};

}  // namespace

OpenHandler::OpenHandler(std::string handler, platform::MessageServer& server)
    : handler_(std::move(handler)), server_(server) {}

void OpenHandler::push(LaterLaunch launch) {
  std::lock_guard<std::mutex> guard(mutex_);
  queue_.push_back(std::move(launch));
  if (!started_) {
    started_ = true;
    std::thread([this] { run(); }).detach();
  }
  ready_.notify_one();
}

LaterLaunch OpenHandler::next() {
  std::unique_lock<std::mutex> guard(mutex_);
  ready_.wait(guard, [this] { return !queue_.empty(); });
  LaterLaunch launch = std::move(queue_.front());
  queue_.pop_front();
  return launch;
}

void OpenHandler::run() {
  JavaVM* vm = createdJavaVm();
  JNIEnv* env = nullptr;
  JavaVMAttachArgs attach{JNI_VERSION_1_6, const_cast<char*>("JVMOpenHandler"), nullptr};
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &attach) != JNI_OK) {
    platform::nsLog("JVMOpenHandler: cannot attach to the running Java VM");
    for (;;) server_.answer(next().ticket, platform::Answer::NotHandled);
  }
  JavaCalls calls(env, handler_, server_);
  for (;;) {
    LaterLaunch launch = next();
    bool called = false;
    // A few references at a time: each argument's is dropped once it is in the array, so that
    // the frame's size does not grow with the arguments (the JVM caps it at 65,536).
    if (env->PushLocalFrame(32) == JNI_OK) {
      called = calls.call(launch);
      env->PopLocalFrame(nullptr);
    }
    clearedException(env);
    if (!called) server_.answer(launch.ticket, platform::Answer::NotHandled);
  }
}

}  // namespace launch
