// The guide's section on container images, run as printed with Debian's
// podman on the static programs for musl of ./package's archives
// (build/package/): the image directory made on the build host, an image
// of each kind and architecture built from it, with its version, the
// secret given at run time, and the clients in an image without a shell,
// against an sshd of the test's own.  This machine runs no ARM64 image
// (no binfmt), so the ARM64 program, taken from its image, runs under the
// toolchain root's QEMU in the image's files.
// It runs in a private system (private_system.hpp), with all of podman's
// state in the test's temporary directory and its cache in a layer over
// /var/lib, so that no image, container or secret outlives it.  What this
// machine needs of podman (runc, limits that its defaults exceed here, the
// host's network for the loopback sshd, no registry) is set in podman's
// configuration, not in the blocks.  No registry is reachable, so the
// busybox and distroless bases are made here, for each platform: Debian's
// static busybox, and a root with accounts and /tmp but no shell and no
// program at all.  No ARM64 busybox is at hand offline, so the ARM64
// busybox base holds the machine's, which nothing here runs: what the test
// asks of it is that the build of an ARM64 image takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client.hpp"
#include "guide.hpp"
#include "named_case.hpp"
#include "private_system.hpp"
#include "servers.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using client::pass_phrase;
using namespace guide::literals;
using support::Outcome;

// Why the tests can't run here; set by main when it finds no private
// system to run in.
std::string why_not_private;

// An architecture as the archives name it, as podman names it, and as
// the ELF header's e_machine does.
struct Arch {
  std::string_view name;
  std::string_view podman;
  std::uint16_t machine;
};
constexpr Arch x86_64{"x86_64", "amd64", 62};
constexpr Arch aarch64{"aarch64", "arm64", 183};

constexpr std::string_view archive_prefix = "secret-askpass-";

std::string archive_suffix(const Arch& arch) { return "-linux-" + std::string(arch.name) + "-musl.tar.gz"; }

// The archive for `arch` that ./package made last, or nothing.
std::optional<fs::path> musl_archive(const Arch& arch) {
  const fs::path packages = guide::source_dir / "build/package";
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(packages, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(archive_prefix) && name.ends_with(archive_suffix(arch))) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// The toolchain root's static QEMU for ARM64, which ./package used, or
// nothing: the pinned root, by the path its maker gives it.
std::optional<fs::path> qemu_aarch64() {
  const std::string paths = servers::run({(guide::source_dir / "release/libexec/roots").string(), "--paths"}).out;
  const std::string_view variable = "SECRET_ASKPASS_ROOT_TOOLCHAIN_AMD64=";
  const std::size_t at = paths.find(variable);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t start = at + variable.size();
  const fs::path qemu = fs::path(paths.substr(start, paths.find('\n', start) - start)) / "usr/bin/qemu-aarch64-static";
  if (!fs::is_regular_file(qemu)) {
    return std::nullopt;
  }
  return qemu;
}

// `text` with `printed` replaced by `ours` where the reader puts a name of
// their own; fails the test if the text has none.
std::string replaced(std::string text, std::string_view printed, std::string_view ours) {
  const std::size_t at = text.find(printed);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the block has no " << printed << ":\n" << text;
    return text;
  }
  return text.replace(at, printed.size(), ours);
}

std::string block(guide::Mark mark) {
  const std::optional<std::string> text = guide::readme_block(mark);
  if (!text) {
    ADD_FAILURE() << guide::missing(mark);
    return "false\n";
  }
  return *text;
}

class Image : public testing::Test {
 protected:
  void SetUp() override {
    if (!private_system::inside()) {
      GTEST_SKIP() << why_not_private;
    }
    if (servers::run({"sh", "-c", "command -v podman && command -v runc"}).status != 0) {
      GTEST_SKIP() << "no podman and runc here (their Debian packages)";
    }
    const std::optional<fs::path> found = musl_archive(arch);
    if (!found) {
      GTEST_SKIP() << "no build/package/secret-askpass-*" << archive_suffix(arch) << ": ./package makes it";
    }
    archive = *found;

    // Podman's cache of what it copied lies in /var/lib/containers, whatever
    // its storage: a layer over /var/lib keeps it in this system, once.
    static bool layered = false;
    if (!std::exchange(layered, true)) {
      layer_over_var_lib();
    }

    const fs::path state = root.path() / "podman";
    for (const char* directory : {"tmp", "run", "config", "data", "home", "storage", "storage-run", "static"}) {
      fs::create_directories(state / directory);
    }
    support::write_file(state / "containers.conf",
                        "[containers]\nnetns = \"host\"\nlog_driver = \"k8s-file\"\n"
                        "default_ulimits = [\"nofile=1024:1024\", \"nproc=4096:4096\"]\n"
                        "[engine]\nruntime = \"runc\"\ncgroup_manager = \"cgroupfs\"\nevents_logger = \"none\"\n"
                        "pull_policy = \"never\"\ntmp_dir = \"" +
                            (state / "tmp").string() + "\"\nstatic_dir = \"" + (state / "static").string() +
                            "\"\nvolume_path = \"" + (state / "static/volumes").string() + "\"\n");
    support::write_file(state / "storage.conf", "[storage]\ndriver = \"vfs\"\ngraphroot = \"" +
                                                    (state / "storage").string() + "\"\nrunroot = \"" +
                                                    (state / "storage-run").string() + "\"\n");
    home = state / "home";
    env = {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
           "HOME=" + home.string(),
           "TMPDIR=" + (state / "tmp").string(),
           "CONTAINERS_CONF=" + (state / "containers.conf").string(),
           "CONTAINERS_STORAGE_CONF=" + (state / "storage.conf").string(),
           "XDG_RUNTIME_DIR=" + (state / "run").string(),
           "XDG_CONFIG_HOME=" + (state / "config").string(),
           "XDG_DATA_HOME=" + (state / "data").string()};
    // Podman 5 warns on every command where the machine has cgroups v1, as
    // this one may: the machine's setting, not the README's.
    env.emplace_back("PODMAN_IGNORE_CGROUPSV1_WARNING=1");
    // The secret as the README's blocks before this section wrote it.
    const fs::path secret = home / ".local/libexec/secret-askpass/ssh_askpass.secret";
    fs::create_directories(secret.parent_path());
    support::write_file(secret, pass_phrase);
  }

  static void layer_over_var_lib() {
    const std::string layer = "/run/container-layer-" + client::random_word(8);
    ASSERT_EQ(servers::run({"mkdir", "-p", layer + "/upper", layer + "/work"}).status, 0);
    const Outcome mounted = servers::run({"mount", "-t", "overlay", "-o",
                                          "lowerdir=/var/lib,upperdir=" + layer + "/upper,workdir=" + layer + "/work",
                                          "container-layer", "/var/lib"});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
  }

  // Runs `script` with sh in `directory`, as the reader's shell on the
  // build host would, with podman's state the test's own.
  [[nodiscard]] Outcome shell(const std::string& script, const fs::path& directory) const {
    support::Invocation how;
    how.argv = {"sh", "-c", script};
    how.env = env;
    how.working_directory = directory;
    return support::run(how);
  }

  [[nodiscard]] Outcome podman(const std::vector<std::string>& arguments) const {
    std::string script = "exec podman";
    for (const std::string& argument : arguments) {
      script += " '" + argument + "'";
    }
    return shell(script, root.path());
  }

  // A base image named `name` of the files in `files`, as a registry gives
  // one: a list with an image for each platform, which the build picks
  // from.
  void import_base(const fs::path& files, const std::string& name) const {
    const Outcome imported = shell("files='" + files.string() + "' name='" + name + "'\n" + R"(
podman manifest create "$name" > /dev/null &&
for arch in amd64 arm64; do
  tar -C "$files" -c . | podman import -q --arch "$arch" - "base-$arch" > /dev/null &&
  podman manifest add "$name" "containers-storage:localhost/base-$arch" > /dev/null || exit
done)",
                                   root.path());
    ASSERT_EQ(imported.status, 0) << imported.err;
  }

  // The version that the archive's name gives.
  [[nodiscard]] std::string version() const {
    const std::string name = archive.filename().string();
    return name.substr(archive_prefix.size(), name.size() - archive_prefix.size() - archive_suffix(arch).size());
  }

  // The build context: the archive beside its SHA256SUMS line, and the
  // image directory made by the guide's block from them, for `arch`.
  void make_context(const fs::path& context) const {
    fs::create_directories(context);
    fs::copy_file(archive, context / archive.filename());
    const Outcome summed = shell("sha256sum '" + archive.filename().string() + "' > SHA256SUMS", context);
    ASSERT_EQ(summed.status, 0) << summed.err;
    const std::string script = replaced(replaced(block("image directory"_mark), "-VERSION-", "-" + version() + "-"),
                                        "arch=x86_64", "arch=" + std::string(arch.name));
    const Outcome made = shell(script, context);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, archive.filename().string() + ": OK\n");
  }

  support::TempDir root;
  Arch arch = x86_64;
  fs::path archive;
  fs::path home;
  std::vector<std::string> env;
};

// Whether `tar -tv`'s `listing` has `name` with `mode`, root's: by name
// where the image has an /etc/passwd, else by number.
bool lists(const std::string& listing, std::string_view mode, std::string_view name) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(std::string(mode) + " ") && line.ends_with(" " + std::string(name)) &&
        (line.find(" root/root ") != std::string::npos || line.find(" 0/0 ") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

struct Kind {
  const char* name;
  std::string_view base;
  guide::Mark containerfile;
  Arch arch;
};

// The ELF machine of the program at `path`, from its header's e_machine.
std::uint16_t elf_machine(const fs::path& path) {
  const std::string header = support::read_file(path).substr(0, 20);
  if (header.size() < 20 || !header.starts_with("\177ELF")) {
    return 0;
  }
  return static_cast<std::uint16_t>(static_cast<unsigned char>(header[18]) | static_cast<unsigned char>(header[19])
                                                                                 << 8U);
}

class ImageKind : public Image, public testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    arch = GetParam().arch;
    Image::SetUp();
  }

  // The base image that the Containerfile names, made in `bases`.
  void make_base(const fs::path& bases) const {
    if (GetParam().base == "busybox") {
      fs::create_directories(bases / "busybox/bin");
      fs::copy_file("/bin/busybox", bases / "busybox/bin/busybox");
      const Outcome linked =
          shell("for applet in $(bin/busybox --list); do [ -e bin/$applet ] || ln -s busybox bin/$applet; done",
                bases / "busybox");
      ASSERT_EQ(linked.status, 0) << linked.err;
      import_base(bases / "busybox", "docker.io/library/busybox:latest");
    } else if (GetParam().base == "distroless") {
      fs::create_directories(bases / "distroless/etc");
      fs::create_directories(bases / "distroless/tmp");
      fs::permissions(bases / "distroless/tmp", fs::perms::all | fs::perms::sticky_bit);
      support::write_file(
          bases / "distroless/etc/passwd",
          "root:x:0:0:root:/root:/sbin/nologin\nnonroot:x:65532:65532:nonroot:/home/nonroot:/sbin/nologin\n");
      support::write_file(bases / "distroless/etc/group", "root:x:0:\nnonroot:x:65532:\n");
      import_base(bases / "distroless", "gcr.io/distroless/static-debian12:latest");
    }
  }

  // The image's files, unpacked in `files`.
  void export_image(const fs::path& files) const {
    fs::create_directories(files);
    const Outcome exported = shell(
        "podman create --name files askpass-image /askpass/secret-askpass > /dev/null && "
        "podman export files | tar -xf - -C '" +
            files.string() + "' && podman rm files > /dev/null",
        root.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
  }

  // The ARM64 program of the image's files in `files`, run there under
  // QEMU with the secret mounted and without: it answers, then fails in
  // silence.
  static void run_under_qemu(const fs::path& files) {
    const std::optional<fs::path> qemu = qemu_aarch64();
    if (!qemu) {
      GTEST_SKIP() << "no toolchain root with qemu-aarch64-static in the root cache: ./package makes it";
    }
    fs::copy_file(*qemu, files / "qemu");
    fs::create_directories(files / "run/secrets");
    support::write_file(files / "run/secrets/ssh-passphrase", pass_phrase);
    fs::permissions(files / "run/secrets/ssh-passphrase", fs::perms::owner_read);
    const std::vector<std::string> run = {"chroot", files.string(), "/qemu", "/askpass/secret-askpass"};
    const Outcome answered = servers::run(run);
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out, pass_phrase);
    fs::remove(files / "run/secrets/ssh-passphrase");
    const Outcome unanswered = servers::run(run);
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_EQ(unanswered.out + unanswered.err, "");
  }

  // The blocks that run the image, as printed, with the secret from
  // podman's store and from the file itself.
  void run_blocks() const {
    const Outcome run = shell(block("image secret"_mark), home);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string length = std::to_string(pass_phrase.size());
    EXPECT_TRUE(run.out.ends_with("\n" + length + "\nstatus 1\n")) << run.out;
    EXPECT_EQ(run.err, "");
    const Outcome mounted = shell(block("image bind mount"_mark), home);
    EXPECT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_EQ(mounted.out, length + "\n");
    // The store keeps its copy of the secret for root alone.
    const Outcome store = shell("find \"$HOME/../storage\" -path '*secrets*' -name '*.json' -perm /077", home);
    EXPECT_EQ(store.out, "") << "podman's copy of the secret is open to others";
  }
};

// Each kind, for each architecture, is an image of that platform on a base
// of that platform, holding that architecture's program with the modes the
// guide names, and the version with it, and the program answers with the
// secret mounted and, without it, fails in silence.
TEST_P(ImageKind, AnswersWithTheSecretMountedAndInSilenceWithout) {
  make_base(root.path() / "bases");

  const fs::path context = root.path() / "context";
  make_context(context);
  support::write_file(context / "Containerfile", block(GetParam().containerfile));
  const std::string arch_set = "arch=" + std::string(arch.name) + "\n";
  if (arch.name != x86_64.name) {
    // The same files built here earlier for the other platform, as by a
    // reader who set the wrong arch first: podman's cache, which ignores
    // the platform, must not give that image again.
    (void)shell("arch=x86_64\n" + block("image build"_mark), context);
  }
  const Outcome built = shell(arch_set + block("image build"_mark), context);
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_TRUE(lists(built.out, "drwxr-xr-x", "askpass/")) << built.out;
  EXPECT_TRUE(lists(built.out, "-rwxr-xr-x", "askpass/secret-askpass")) << built.out;
  EXPECT_TRUE(lists(built.out, "-rw-r--r--", "askpass/VERSION")) << built.out;
  EXPECT_TRUE(lists(built.out, "lrwxrwxrwx", "askpass/ssh_askpass.secret -> /run/secrets/ssh-passphrase")) << built.out;
  // Not a byte of the secret in the image.
  const Outcome saved = shell("podman save askpass-image | grep -a -c -F '" + pass_phrase + "'", context);
  EXPECT_EQ(saved.out, "0\n") << saved.err;

  const Outcome platform = podman({"image", "inspect", "--format", "{{.Os}}/{{.Architecture}}", "askpass-image"});
  EXPECT_EQ(platform.out, "linux/" + std::string(arch.podman) + "\n") << platform.err;
  const fs::path files = root.path() / "files";
  export_image(files);
  EXPECT_EQ(elf_machine(files / "askpass/secret-askpass"), arch.machine);

  // The version, as the labels and the file in the image give it, is the
  // archive's.
  const Outcome listed =
      shell("tar -xzOf '" + archive.string() + "' --wildcards '*/share/doc/secret-askpass/VERSION'", root.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(support::read_file(files / "askpass/VERSION"), listed.out);
  const std::size_t commit = listed.out.find("\ncommit ");
  ASSERT_NE(commit, std::string::npos) << listed.out;
  const std::string revision = listed.out.substr(commit + 8, 40);
  EXPECT_EQ(listed.out.substr(0, commit), "secret-askpass " + version());
  const Outcome labels = shell(block("image version"_mark), root.path());
  EXPECT_EQ(labels.out, version() + " " + revision + "\n") << labels.err;

  if (arch.name == x86_64.name) {
    run_blocks();
  } else {
    run_under_qemu(files);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageKind,
                         testing::Values(Kind{"scratch", "scratch", "Containerfile for scratch"_mark, x86_64},
                                         Kind{"busybox", "busybox", "Containerfile for busybox"_mark, x86_64},
                                         Kind{"distroless", "distroless", "Containerfile for distroless"_mark, x86_64},
                                         Kind{"scratch_aarch64", "scratch", "Containerfile for scratch"_mark, aarch64},
                                         Kind{"busybox_aarch64", "busybox", "Containerfile for busybox"_mark, aarch64},
                                         Kind{"distroless_aarch64", "distroless", "Containerfile for distroless"_mark,
                                              aarch64}),
                         support::case_name<Kind>);

// The clients in an image with ssh, ssh-agent, ssh-add and git and what
// they load, but no shell: git clones over ssh with the variables in its
// environment, and with an agent that runs as the container's process.
TEST_F(Image, ClientsWithoutAShellCloneOverSsh) {
  servers::ThrowawayUser me(pass_phrase, root.path() / "me", "me");
  const fs::path image = root.path() / "ci-job";
  make_context(image);
  const fs::path files = image / "files";
  fs::create_directories(files / "root/.ssh");
  fs::create_directories(files / "tmp");
  fs::create_directories(files / "etc");
  fs::permissions(files / "tmp", fs::perms::all | fs::perms::sticky_bit);
  support::write_file(files / "etc/passwd", "root:x:0:0:root:/root:/sbin/nologin\n");
  // The host's name from /etc/hosts alone, not from a name server that
  // this system's network can't reach.
  support::write_file(files / "etc/nsswitch.conf", "passwd: files\ngroup: files\nhosts: files\n");
  const fs::path key = files / "root/.ssh/id_ed25519";
  ASSERT_EQ(servers::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", pass_phrase, "-f", key.string()}).status, 0);
  const servers::SshServer sshd(root.path(), 22, support::read_file(key.string() + ".pub"));
  support::write_file(files / "root/.ssh/known_hosts", "build.example.com " + sshd.host_public_key);
  const Outcome copied = shell(
      "for program in /usr/bin/ssh /usr/bin/ssh-agent /usr/bin/ssh-add /usr/bin/git /usr/lib/git-core/git; do\n"
      "  cp --parents \"$program\" files && ldd \"$program\" | grep -o '/[^ ]*' | xargs -I{} cp --parents -L {} files\n"
      "done",
      image);
  ASSERT_EQ(copied.status, 0) << copied.err;
  support::write_file(image / "Containerfile", "FROM scratch\nCOPY files/ /\nCOPY askpass/ /askpass/\n");
  const Outcome built = podman({"build", "-q", "-t", "ci-job", image.string()});
  ASSERT_EQ(built.status, 0) << built.err;
  const Outcome no_shell = podman({"run", "--rm", "ci-job", "sh", "-c", "true"});
  ASSERT_NE(no_shell.status, 0) << "the image has a shell";

  const fs::path bare = "/srv/git/project.git";
  servers::make_repository(bare);
  ASSERT_EQ(servers::run({"chown", "-R", "me:", bare.string()}).status, 0);
  const Outcome created =
      shell("podman secret create ssh-passphrase .local/libexec/secret-askpass/ssh_askpass.secret", home);
  ASSERT_EQ(created.status, 0) << created.err;

  const Outcome cloned = shell(block("git without a shell"_mark), home);
  EXPECT_EQ(cloned.status, 0) << cloned.err;
  EXPECT_NE(cloned.err.find("Cloning into 'project'"), std::string::npos) << cloned.err;

  // With a wrong secret, ssh-add asks again for ever: the block's bound
  // ends it, and the clone never starts, nor with it `podman exec`, which
  // the probe below may find unable to enter the image.  The test's own
  // bound, far longer, ends only the shell and podman, as a reader's
  // `timeout` would, and the block's output goes to files, which what runs
  // on can't hold open as it would a pipe.
  support::write_file(root.path() / "wrong", "not the pass phrase\n");
  ASSERT_EQ(podman({"secret", "rm", "ssh-passphrase"}).status, 0);
  ASSERT_EQ(podman({"secret", "create", "ssh-passphrase", (root.path() / "wrong").string()}).status, 0);
  support::write_file(root.path() / "agent.sh", block("agent without a shell"_mark));
  const std::string agent = (root.path() / "agent").string();
  const auto started = std::chrono::steady_clock::now();
  const Outcome refused = shell("timeout 150 sh " + agent + ".sh > " + agent + ".out 2> " + agent + ".err", home);
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.status, 124) << "the block ran until the test's own bound";
  // The block's bound, with podman's own starting and ending of the
  // containers.
  EXPECT_LT(took.count(), 100);
  const std::string refusal = support::read_file(agent + ".err");
  EXPECT_EQ(refusal.find("Cloning into"), std::string::npos) << refusal;
  EXPECT_EQ(servers::run({"pgrep", "-x", "ssh-add"}).status, 1) << "ssh-add runs on";
  EXPECT_EQ(podman({"ps", "-a", "--format", "{{.Names}}"}).out, "job\n");
  EXPECT_EQ(podman({"rm", "-f", "-v", "job"}).status, 0);

  ASSERT_EQ(podman({"secret", "rm", "ssh-passphrase"}).status, 0);
  ASSERT_EQ(podman({"secret", "create", "ssh-passphrase",
                    (home / ".local/libexec/secret-askpass/ssh_askpass.secret").string()})
                .status,
            0);

  // Where the machine is a chroot, runc may start `podman exec`'s program
  // at the machine's own root rather than the image's.
  ASSERT_EQ(podman({"run", "-d", "--name", "probe", "ci-job", "ssh-agent", "-D", "-a", "/tmp/probe.sock"}).status, 0);
  const Outcome entered = podman({"exec", "probe", "/askpass/secret-askpass"});
  EXPECT_EQ(podman({"rm", "-f", "probe"}).status, 0);
  if (entered.status != 1) {
    GTEST_SKIP() << "podman exec runs its program outside the image here (status " << entered.status
                 << "), as runc may in a chroot: " << entered.err;
  }

  const Outcome with_agent = shell(block("agent without a shell"_mark), home);
  EXPECT_EQ(with_agent.status, 0) << with_agent.err;
  const Outcome cloned_there = podman({"exec", "job", "git", "-C", "project", "log", "-1", "--format=%s"});
  EXPECT_EQ(cloned_there.out, "the commit\n") << cloned_there.err;
  const Outcome listed = podman({"exec", "-e", "SSH_AUTH_SOCK=/agent/sock", "job", "ssh-add", "-l"});
  EXPECT_NE(listed.out.find("ED25519"), std::string::npos) << listed.out << listed.err;
  EXPECT_EQ(podman({"rm", "-f", "-v", "job"}).status, 0);
  // The key went with the agent, and the volume that held its socket too.
  EXPECT_EQ(podman({"volume", "ls", "-q"}).out, "");
}

}  // namespace

int main(int argc, char** argv) { return private_system::run_tests(argc, argv, why_not_private); }
