/*
 * Constructs the engine and holds the process-wide current one in a QPointer, which reads null
 * once that engine is destroyed.
 */
#include "engine/motor.h"

namespace engine {

namespace {
QPointer<Motor> g_atual;
}

Motor::Motor(QStringList argumentos, QWidget* areaConteudo, QObject* pai)
    : QObject(pai), _argumentos(std::move(argumentos)), _areaConteudo(areaConteudo), _mensageiro(this), _plugins(this) {}

Motor* Motor::atual() { return g_atual.data(); }
void Motor::definirAtual(Motor* motor) { g_atual = motor; }

}  // namespace engine
