#pragma once
// The timers of the realtime client. A timer is a QObject: deleting it cancels it. Replaceable
// so tests drive heartbeats, time-outs and back-offs with a fake clock instead of waiting.
#include <QObject>
#include <functional>

namespace supabase {

// Calls `f` once after `ms`, unless the returned object (owned by `dono`) was deleted first.
using Agendar = std::function<QObject*(QObject* dono, int ms, std::function<void()> f)>;

// A single-shot QTimer.
QObject* agendarQt(QObject* dono, int ms, std::function<void()> f);

}  // namespace supabase
