#pragma once
// Loads the system's font configuration on a thread of its own while the program starts: the
// first text laid out would otherwise parse it on the UI thread, a few milliseconds of the
// start. The toolkit finds it loaded (or loads it again, harmlessly, if it asks first).
#include <thread>

namespace hospedeiro {

class AquecimentoFontes {
 public:
  AquecimentoFontes();
  ~AquecimentoFontes();  // waits for the thread, so nothing runs it past the program's end
  AquecimentoFontes(const AquecimentoFontes&) = delete;
  AquecimentoFontes& operator=(const AquecimentoFontes&) = delete;

 private:
  std::thread _fio;
};

}  // namespace hospedeiro
