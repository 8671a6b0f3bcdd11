#pragma once
// What the gallery's tests decode: a station's morning in recordings named
// with their UTC start, as web receivers name them, a recording of quiet air,
// the station's schedule with one broadcast that none of them holds, and a
// stream in two halves.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t MORNING_CHARTS = 4;
constexpr int MORNING_RECORDINGS_WITH_FAX = 3;
constexpr std::string_view QUIET_RECORDING = "quiet.wav";
constexpr std::string_view MISSED_BROADCAST = "07:00 GYA Wave forecast";
// The charts' titles, the newest first.
const std::vector<std::string>& morning_titles();

void record_station_morning(const std::filesystem::path& dir);
// `charts` transmissions one after another, each of a long seeded chart.
void record_long_recording(const std::filesystem::path& file, int charts);
void write_schedule(const std::filesystem::path& file);

constexpr uint32_t STREAM_RATE_HZ = 8000;
constexpr int STREAM_CHART_LINES = 160;
// Raw s16le: the start tone, the phasing and the chart's first part, then the rest.
void write_stream_halves(const std::filesystem::path& dir, const std::string& first, const std::string& second);

// Raw s16le: one chart from the stream's start, then `quiet_seconds` of a receiver's hiss.
void write_stream_then_quiet(const std::filesystem::path& file, int quiet_seconds);

// The chart files the decoder wrote in `dir` (its PNG files but the chart coming in), sorted.
std::vector<std::string> chart_files_in(const std::filesystem::path& dir);
