#pragma once
// A transfer time-out finishes a QNetworkReply from inside its own abort(), and a coroutine
// awaiting it resumes right there: deleting the reply, or the manager that owns it, at the
// coroutine's end frees it under that call. Both go through the event loop instead.
#include <QObject>
#include <memory>

namespace supabase {

struct ExcluirDepois {
  void operator()(QObject* o) const {
    if (o) o->deleteLater();
  }
};

template <typename T>
using AdiadoPtr = std::unique_ptr<T, ExcluirDepois>;

}  // namespace supabase
