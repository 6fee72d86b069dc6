/*
 * Starts and ends the ssh links of far folders: OpenFarSide runs ssh with the far program serving
 * the path FarServedPath gives, wires the folder's link to the ssh channel and exchanges the
 * greeting, and on failure ends the link to collect ssh's words. EndFarSide stops the remote
 * tree's reader before the link, and FarSide's destructor calls it.
 */
#include "compare/far_link.h"

FarSide::~FarSide() {
  std::string said;
  EndFarSide(this, &said);
}

FarPair::~FarPair() { ForgetRemoteFolders(); }

std::string FarServedPath(const std::string& far_path) {
  if (far_path.empty() || far_path == "~") return ".";
  // "~/a" gives "a"; "~/" alone gives ".".
  if (far_path.rfind("~/", 0) == 0) return far_path.size() == 2 ? "." : far_path.substr(2);
  return far_path;
}

bool OpenFarSide(const FarCommands& commands, FarSide* side, std::string* why) {
  const std::vector<std::string> argv =
      SshArguments(commands.ssh_words, side->address,
                   {commands.remote_command, "--serve", FarServedPath(side->address.path)});
  if (const OsError error = StartSshLink(argv, &side->ssh); !error.ok()) {
    *why = argv[0] + " cannot be started: " + error.reason();
    return false;
  }
  // The greeting below writes and reads through this channel, so it is set first.
  side->folder.link.channel = &side->ssh.channel;
  std::string reason;
  if (SendHello(&side->folder, kWireVersion) && ReadWelcome(&side->folder, &reason)) return true;
  // With no reason from the welcome, the folder's own trouble stands in.
  if (reason.empty()) reason = side->folder.trouble;
  std::string said;
  EndFarSide(side, &said);
  *why = said.empty() ? reason : reason + "; ssh said: " + said;
  return false;
}

std::string FarSideTrouble(FarSide* side) {
  std::string trouble = side->folder.trouble;
  // A side that answered the greeting keeps its link open.
  if (trouble.empty() || side->folder.greeted) return trouble;
  std::string said;
  EndFarSide(side, &said);
  if (!said.empty()) trouble += "; ssh said: " + said;
  return trouble;
}

void EndFarSide(FarSide* side, std::string* said) {
  // Nothing to end when there is no ssh process and no input channel.
  if (side->ssh.pid < 0 && side->ssh.channel.in < 0) return;
  if (side->folder.tree) EndRemoteTree(&side->folder);
  bool clean = false;
  EndSshLink(&side->ssh, said, &clean);
}
