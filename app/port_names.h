#pragma once

#include <string>

// The names of the serial ports as the operator sees them ("COM1".."COM11")
// and as Windows opens them.

// "COM3" for port number 3; empty below 1.
std::string ComName(int number);

// The name Windows opens a port by: "COM10" and up exist only in the device
// namespace ("\\.\COM10"), and the lower ones are found there too, so every
// "COMn" gets that form. A name already in it ("\\.\COM3", "//./COM3") or any
// other name (a path, "NUL") is handed on as it is.
std::string WindowsDeviceName(const std::string& name);
