// The tray process: start-up, the tray loop and shutdown.
#pragma once

namespace velmora {

// Runs the tray until the user quits; ends the process with status 0 then.
int tray_main();

}  // namespace velmora
