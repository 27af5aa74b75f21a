#pragma once
// What the benchmarks share: order statistics of their samples and the process's CPU time and
// memory.
#include <QFile>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

namespace bench {

// The sample at fraction `p` of the sorted samples (nearest rank); -1 when there are none.
inline double percentil(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

inline double mediana(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// User and system CPU seconds of this process so far (every thread).
inline double cpuDoProcesso() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Resident memory of this process in MB (VmRSS); -1 when /proc cannot be read.
inline double rssMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

}  // namespace bench
