// The files the service keeps in its home directory for local clients: the
// auth token and the port it listens on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora_sim {

// 24 random letters and digits.
std::string random_token();

// Writes DIR/authtoken.secret (the token and a line end, mode 0600) and
// DIR/velmora.port (the port in decimal and a line end), each replaced in one
// step so that a reader never sees half a file. Creates DIR if needed.
// Throws std::runtime_error on failure.
void write_service_files(const std::filesystem::path& dir, const std::string& token,
                         std::uint16_t port);

}  // namespace velmora_sim
