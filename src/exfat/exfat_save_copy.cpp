// Copying a file of an exFAT drive out into a folder of the host.
#include "disk/devices.h"
#include "disk/scan_services.h"
#include "disk/sector_ranges.h"
#include "exfat/exfat_drive.h"
#include "exfat/exfat_objects.h"
#include "exfat/exfat_saved_names.h"
#include "platform/image_source.h"
#include "platform/new_file.h"
#include "support/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

constexpr std::uint32_t CopyBlockBytes = 65536;
// How much one kernel-side copy takes before the run looks whether it was stopped.
constexpr std::uint64_t RunBytesLimit = 16u << 20;

// Copies the file from the drive's image file, each run of consecutive clusters in one
// kernel-side copy (none of the bytes pass through this process; on a file system that shares
// blocks, none are written either); past the valid length the file reads as zeros. The clusters
// are walked to the file's length, as the usual way does. False, with nothing to keep, when the
// clusters run out or a run lies outside the image: the file is then written the usual way, which
// gives what there is. Error is set when a copy failed.
bool CopyFromImage(TExFATdrive& Drive, const TExFATExtent& Extent, const ImageSource& Image, int Fd,
                   TScanServices& Scan, int& Error) {
    TExFATClusterWalk walk(Drive, Extent);
    const std::uint64_t valid = std::min(Extent.ValidLength, Extent.Length);
    std::uint64_t position = 0;  // bytes of the file walked so far
    std::uint64_t copied = 0;    // of them, copied out
    std::uint64_t runStart = 0, runBytes = 0;
    auto copyRun = [&] {
        if (runBytes == 0) return true;
        if (Drive.FileSectorsRead != nullptr)
            Drive.FileSectorsRead->Add(runStart / ExFATDeviceSectorBytes,
                                       (runBytes + ExFATDeviceSectorBytes - 1) / ExFATDeviceSectorBytes);
        Error = Image.CopyTo(Fd, copied, runStart, runBytes);
        copied += runBytes;
        runBytes = 0;
        Scan.ProcessMessages();
        return Error == 0;
    };
    while (position < Extent.Length && !Scan.Stopped) {
        const std::uint32_t cluster = walk.Next();
        if (cluster == 0) return false;
        const std::uint64_t bytes = std::min<std::uint64_t>(Drive.BytesPerCluster, Extent.Length - position);
        const std::uint64_t toCopy = position < valid ? std::min(bytes, valid - position) : 0;
        position += bytes;
        if (toCopy == 0) continue;
        const std::uint64_t at = (Drive.Cluster2Sec(cluster) + Drive.StartSector) * ExFATDeviceSectorBytes;
        if (!Image.Holds(at, toCopy)) return false;
        if (runBytes > 0 && at == runStart + runBytes && runBytes < RunBytesLimit) {
            runBytes += toCopy;
            continue;
        }
        if (!copyRun()) return true;
        runStart = at;
        runBytes = toCopy;
    }
    if (!copyRun()) return true;
    if (::ftruncate(Fd, static_cast<off_t>(Extent.Length)) != 0) Error = errno;
    return true;
}

}  // namespace

bool TExFATFile::LastSaveWasDiskFull() const { return IsDiskFull(SaveError); }

bool TExFATFile::SaveCopy(const std::string& Folder, std::string* SavedPath) {
    SaveError = 0;
    if (SavedPath) SavedPath->clear();
    auto* drive = dynamic_cast<TExFATdrive*>(Drive);
    if (!drive || drive->BytesPerCluster == 0) return false;
    TScanServices& scan = drive->Services();
    scan.ProcessMessages();

    std::string folder = Folder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    std::string path;
    int error = 0;
    FileDescriptor fd = CreateNewFile(folder, HostFileName(), path, error);
    if (!fd) {
        SaveError = error;
        return false;
    }

    if (Extent.Length > 0 && drive->Device) {
        if (const std::shared_ptr<const ImageSource> image = drive->Device->ImageFile()) {
            if (CopyFromImage(*drive, Extent, *image, fd.get(), scan, error)) {
                if (error == 0) StartWriteOut(fd.get());
                if (fd.close() != 0 && error == 0) error = errno;
                const bool keep = error == 0 && !scan.Stopped;
                if (!keep) ::unlink(path.c_str());
                SaveError = error;
                if (keep && SavedPath) *SavedPath = path;
                return keep;
            }
            // Start again the usual way, from the first byte.
            if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0) error = errno;
        }
    }

    // The walk gives each cluster once at most, never more than the length needs.
    TExFATClusterWalk walk(*drive, Extent);
    std::vector<std::uint8_t> buffer(CopyBlockBytes);
    const std::uint32_t blockSectors = CopyBlockBytes / ExFATDeviceSectorBytes;
    std::uint64_t done = 0;
    bool complete = true;
    while (done < Extent.Length && error == 0 && !scan.Stopped) {
        const std::uint32_t cluster = walk.Next();
        if (cluster == 0) {
            complete = false;  // the clusters ran out before the length
            break;
        }
        const std::uint64_t first = drive->Cluster2Sec(cluster);
        for (std::uint32_t s = 0; s < drive->SectorsPerCluster && done < Extent.Length && error == 0;
             s += blockSectors) {
            const std::uint32_t sectors = std::min(blockSectors, drive->SectorsPerCluster - s);
            const std::uint64_t bytes =
                std::min<std::uint64_t>(std::uint64_t{sectors} * ExFATDeviceSectorBytes, Extent.Length - done);
            const auto needed =
                static_cast<std::uint32_t>((bytes + ExFATDeviceSectorBytes - 1) / ExFATDeviceSectorBytes);
            if (done >= Extent.ValidLength) {
                std::fill(buffer.begin(), buffer.end(), 0);
            } else {
                if (drive->FileSectorsRead != nullptr)
                    drive->FileSectorsRead->Add(first + s + drive->StartSector, needed);
                drive->ReadSectors(first + s, needed, buffer.data());  // unreadable sectors come as zeros
                if (Extent.ValidLength < done + bytes)
                    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(Extent.ValidLength - done), buffer.end(), 0);
            }
            if (WriteAll(fd.get(), buffer.data(), static_cast<std::size_t>(bytes), error) != bytes) break;
            done += bytes;
        }
        scan.ProcessMessages();
    }
    if (error == 0) StartWriteOut(fd.get());
    if (fd.close() != 0 && error == 0) error = errno;
    // A file whose clusters gave nothing at all would only be an empty file under a photo's name.
    const bool keep = error == 0 && !scan.Stopped && (Extent.Length == 0 || done > 0);
    if (!keep) ::unlink(path.c_str());
    SaveError = error;
    if (keep && SavedPath) *SavedPath = path;
    return keep && complete;
}

}  // namespace quorvane
