#pragma once

#include <QString>

class UserDefaults;

// Names this installation and this computer to the cloud service and the AI relay.
namespace DeviceIdentity {

inline constexpr const char* deviceIDKey = "device_id";

// The installation's id under "device_id", created on first use. A stored value that is empty or not a
// UUID is replaced by a new one, so every request carries a usable id.
QString deviceID(UserDefaults& defaults);
QString deviceID();

// The computer's model, read once per process from the firmware tables; "Linux" when they say nothing
// usable.
QString machineName();
// The model followed by the computer's pretty host name ("Dell XPS 13 9310 studio-desk"), or the model
// alone when there is no host name.
QString hostName();

// The pieces, for a firmware folder and a host name given explicitly.
QString machineNameFromDmi(const QString& dmiDirectory);
QString deviceName(const QString& machine, const QString& prettyHostName);
// The host's pretty name from machine-info (PRETTY_HOSTNAME), else the plain host name.
QString prettyHostName(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));

} // namespace DeviceIdentity
