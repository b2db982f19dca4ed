// Serial mode of zvsim (`zvsim --serial ...`).
#pragma once

int ZvsimSerialMain(int argc, char** argv);
