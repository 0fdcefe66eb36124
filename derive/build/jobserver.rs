//! Runs the compilers within cargo's job budget. Cargo hands build scripts a
//! GNU make jobserver (`CARGO_MAKEFLAGS`): a pipe or a named fifo holding one
//! byte per free job slot. The script's own slot runs the first compiler;
//! each further one needs a byte read from the jobserver, written back when
//! that compiler ends.

use std::fs::{File, OpenOptions};
use std::io::{self, Read, Write};
use std::process::{Child, Command, ExitStatus};
use std::time::Duration;

// Compared and printed only by the tests; derived code costs every build.
#[cfg_attr(test, derive(Debug, PartialEq, Eq))]
pub enum Auth {
    Fifo(String),
    Fds(u32, u32),
}

/// The jobserver named in make flags; the last one wins, as in make.
pub fn parse_makeflags(flags: &str) -> Option<Auth> {
    let mut auth = None;
    for word in flags.split_whitespace() {
        let value = match word.strip_prefix("--jobserver-auth=") {
            Some(value) => value,
            None => match word.strip_prefix("--jobserver-fds=") {
                Some(value) => value,
                None => continue,
            },
        };
        auth = match value.strip_prefix("fifo:") {
            Some(path) => Some(Auth::Fifo(path.to_string())),
            None => parse_fds(value),
        };
    }
    auth
}

/// `R,W`: the inherited descriptors of the pipe.
fn parse_fds(value: &str) -> Option<Auth> {
    let (read, write) = value.split_once(',')?;
    Some(Auth::Fds(super::plan::decimal(read)?, super::plan::decimal(write)?))
}

// The flag is not in std; its value is fixed per platform.
#[cfg(unix)]
fn o_nonblock() -> Option<i32> {
    let linux_arch = !cfg!(any(
        target_arch = "mips",
        target_arch = "mips64",
        target_arch = "sparc",
        target_arch = "sparc64"
    ));
    if cfg!(target_os = "linux") && linux_arch {
        Some(0o4000)
    } else if cfg!(any(
        target_os = "macos",
        target_os = "freebsd",
        target_os = "openbsd",
        target_os = "netbsd"
    )) {
        Some(4)
    } else {
        None
    }
}

/// The job slots beyond the process's own.
#[cfg_attr(not(unix), allow(dead_code))]
pub enum Budget {
    /// Reads never block: a compiler waiting for a slot must not keep the
    /// script from seeing its other compilers end.
    Jobserver { read: File, write: File },
    /// Without a usable jobserver: a fixed number of extra slots.
    Fixed { extra: usize, held: usize },
}

/// One end of the jobserver, opened with its own non-blocking flag.
#[cfg(unix)]
fn open_end(path: &str, write: bool, nonblock: i32) -> io::Result<File> {
    use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
    if !std::fs::metadata(path)?.file_type().is_fifo() {
        return Err(io::Error::from(io::ErrorKind::InvalidInput));
    }
    // A fifo opened for reading and writing never blocks on open.
    OpenOptions::new().read(true).write(write).custom_flags(nonblock).open(path)
}

impl Budget {
    /// Opens the jobserver privately: a fifo by its path, inherited pipe
    /// descriptors through `/proc` (a new open file, so that non-blocking
    /// reads do not change the pipe for cargo and its other jobs).
    pub fn open(auth: &Auth) -> io::Result<Budget> {
        #[cfg(unix)]
        {
            let flag = match o_nonblock() {
                Some(flag) => flag,
                None => return Err(io::Error::from(io::ErrorKind::Unsupported)),
            };
            let (read, write) = match auth {
                Auth::Fifo(path) => (open_end(path, true, flag)?, open_end(path, true, flag)?),
                Auth::Fds(r, w) if cfg!(target_os = "linux") => (
                    open_end(&format!("/proc/self/fd/{r}"), false, flag)?,
                    open_end(&format!("/proc/self/fd/{w}"), true, flag)?,
                ),
                Auth::Fds(..) => return Err(io::Error::from(io::ErrorKind::Unsupported)),
            };
            Ok(Budget::Jobserver { read, write })
        }
        #[cfg(not(unix))]
        {
            let _ = auth;
            Err(io::Error::from(io::ErrorKind::Unsupported))
        }
    }

    fn try_acquire(&mut self) -> Option<u8> {
        match self {
            Budget::Jobserver { read, .. } => {
                // Any failure, an interrupted read too, is no slot for now:
                // the caller polls again.
                let mut byte = [0u8];
                match read.read(&mut byte) {
                    Ok(1) => Some(byte[0]),
                    _ => None,
                }
            }
            Budget::Fixed { extra, held } if *held < *extra => {
                *held += 1;
                Some(b'+')
            }
            Budget::Fixed { .. } => None,
        }
    }

    fn release(&mut self, token: u8) {
        match self {
            // Nothing is left to do about a token that cannot go back.
            Budget::Jobserver { write, .. } => {
                let _ = write.write(&[token]);
            }
            Budget::Fixed { held, .. } => *held -= 1,
        }
    }
}

// A constant, evaluated while compiling: no code for the conversion.
const POLL: Duration = Duration::from_millis(5);

/// A command's state. A running one holds a job slot: `None` is the
/// process's own.
enum Job {
    Waiting(Command),
    Running(Child, Option<u8>),
    Done(ExitStatus),
    Failed,
}

/// Runs every command to its end, one on the process's own slot and one per
/// slot the budget grants, and returns their exit statuses in order. A
/// command that cannot be started is an error once the others have ended;
/// every slot is back in the budget on return.
pub fn run_all(commands: Vec<Command>, budget: &mut Budget) -> io::Result<Vec<ExitStatus>> {
    // One array of states: each instantiation of `Vec` costs the compile.
    let mut jobs = Vec::new();
    for command in commands {
        jobs.push(Job::Waiting(command));
    }
    let mut error = None;
    loop {
        let (mut own_free, mut running) = (true, false);
        for job in &mut jobs {
            if let Job::Running(child, slot) = job {
                let status = match child.try_wait() {
                    Ok(None) => {
                        own_free &= slot.is_some();
                        running = true;
                        continue;
                    }
                    Ok(Some(status)) => Some(status),
                    Err(e) => {
                        if error.is_none() {
                            error = Some(e);
                        }
                        child.wait().ok()
                    }
                };
                if let Some(token) = *slot {
                    budget.release(token);
                }
                *job = match status {
                    Some(status) => Job::Done(status),
                    None => Job::Failed,
                };
            }
        }
        let mut waiting = false;
        for job in &mut jobs {
            let command = match job {
                Job::Waiting(command) => command,
                _ => continue,
            };
            if error.is_some() {
                *job = Job::Failed;
                continue;
            }
            let slot = if own_free {
                None
            } else {
                let token = budget.try_acquire();
                if token.is_none() {
                    waiting = true;
                    break;
                }
                token
            };
            match command.spawn() {
                Ok(child) => {
                    *job = Job::Running(child, slot);
                    own_free &= slot.is_some();
                    running = true;
                }
                Err(e) => {
                    error = Some(e);
                    if let Some(token) = slot {
                        budget.release(token);
                    }
                    *job = Job::Failed;
                }
            }
        }
        if !running && !waiting {
            break;
        }
        std::thread::sleep(POLL);
    }
    if let Some(e) = error {
        return Err(e);
    }
    // Without an error every command ran and was reaped.
    let mut done = Vec::new();
    for job in &jobs {
        match job {
            Job::Done(status) => done.push(*status),
            _ => return Err(io::Error::from(io::ErrorKind::Other)),
        }
    }
    Ok(done)
}

#[cfg(all(test, unix))]
mod tests {
    use super::*;
    use std::path::{Path, PathBuf};

    #[test]
    fn make_flags_name_the_jobserver() {
        let cases = [
            ("-j --jobserver-fds=3,4 --jobserver-auth=3,4", Some(Auth::Fds(3, 4))),
            ("-j4 --jobserver-auth=fifo:/tmp/GMfifo1", Some(Auth::Fifo("/tmp/GMfifo1".to_string()))),
            ("--jobserver-auth=3,4 --jobserver-auth=fifo:/x", Some(Auth::Fifo("/x".to_string()))),
            ("-j --jobserver-fds=5,6", Some(Auth::Fds(5, 6))),
            ("-j4", None),
            ("", None),
            ("--jobserver-auth=semaphore_name", None),
            ("--jobserver-auth=3,x", None),
        ];
        for (flags, want) in cases {
            assert_eq!(parse_makeflags(flags), want, "{flags}");
        }
    }

    fn scratch(name: &str) -> PathBuf {
        let dir = std::env::temp_dir().join(format!("mishapkit-jobserver-{}-{name}", std::process::id()));
        let _ = std::fs::remove_dir_all(&dir);
        std::fs::create_dir_all(&dir).unwrap();
        dir
    }

    /// A jobserver as cargo keeps it: a fifo holding `tokens` bytes.
    fn jobserver(dir: &Path, tokens: usize) -> (PathBuf, File) {
        let fifo = dir.join("fifo");
        assert!(Command::new("mkfifo").arg(&fifo).status().unwrap().success());
        let mut server = open_fifo(&fifo);
        server.write_all(&vec![b'|'; tokens]).unwrap();
        (fifo, server)
    }

    fn open_fifo(path: &Path) -> File {
        use std::os::unix::fs::OpenOptionsExt;
        OpenOptions::new().read(true).write(true).custom_flags(o_nonblock().unwrap()).open(path).unwrap()
    }

    fn drain(server: &mut File) -> Vec<u8> {
        let mut bytes = Vec::new();
        let mut buf = [0u8; 64];
        while let Ok(n @ 1..) = server.read(&mut buf) {
            bytes.extend_from_slice(&buf[..n]);
        }
        bytes
    }

    /// Jobs that log their start and end, and the most that ran at once.
    fn jobs(dir: &Path, n: usize) -> Vec<Command> {
        let log = dir.join("log");
        (0..n)
            .map(|_| {
                let mut c = Command::new("sh");
                c.arg("-c").arg("echo s >> \"$0\"; sleep 0.1; echo e >> \"$0\"").arg(&log);
                c
            })
            .collect()
    }

    fn most_at_once(dir: &Path) -> (usize, usize) {
        let log = std::fs::read_to_string(dir.join("log")).unwrap();
        let (mut now, mut most, mut started) = (0usize, 0usize, 0usize);
        for line in log.lines() {
            if line == "s" {
                now += 1;
                started += 1;
                most = most.max(now);
            } else {
                now -= 1;
            }
        }
        (most, started)
    }

    #[test]
    fn a_fifo_jobserver_bounds_the_jobs_and_gets_every_token_back() {
        for tokens in [0, 1, 3] {
            let dir = scratch(&format!("fifo{tokens}"));
            let (fifo, mut server) = jobserver(&dir, tokens);
            let mut budget = Budget::open(&Auth::Fifo(fifo.to_str().unwrap().to_string())).unwrap();
            let statuses = run_all(jobs(&dir, 6), &mut budget).unwrap();
            assert!(statuses.iter().all(ExitStatus::success));
            let (most, started) = most_at_once(&dir);
            assert_eq!(started, 6);
            assert!(most <= tokens + 1, "{most} jobs at once with {tokens} tokens");
            assert_eq!(drain(&mut server), vec![b'|'; tokens], "tokens returned");
        }
    }

    #[cfg(target_os = "linux")]
    #[test]
    fn inherited_pipe_descriptors_are_reopened() {
        use std::os::unix::io::AsRawFd;
        let dir = scratch("fds");
        let (fifo, mut server) = jobserver(&dir, 2);
        let (r, w) = (open_fifo(&fifo), open_fifo(&fifo));
        let auth = Auth::Fds(r.as_raw_fd() as u32, w.as_raw_fd() as u32);
        let mut budget = Budget::open(&auth).unwrap();
        assert!(run_all(jobs(&dir, 4), &mut budget).unwrap().iter().all(ExitStatus::success));
        assert!(most_at_once(&dir).0 <= 3);
        assert_eq!(drain(&mut server), b"||");

        // A descriptor that is no pipe is no jobserver.
        let file = File::open(dir.join("log")).unwrap();
        let fd = file.as_raw_fd() as u32;
        assert!(Budget::open(&Auth::Fds(fd, fd)).is_err());
        assert!(Budget::open(&Auth::Fds(999, 998)).is_err());
    }

    #[test]
    fn a_fixed_budget_without_a_jobserver() {
        let dir = scratch("fixed");
        let mut budget = Budget::Fixed { extra: 0, held: 0 };
        assert!(run_all(jobs(&dir, 3), &mut budget).unwrap().iter().all(ExitStatus::success));
        assert_eq!(most_at_once(&dir), (1, 3));
    }

    #[test]
    fn failures_are_reported_and_every_token_comes_back() {
        let dir = scratch("fail");
        let (fifo, mut server) = jobserver(&dir, 2);
        let mut budget = Budget::open(&Auth::Fifo(fifo.to_str().unwrap().to_string())).unwrap();
        let mut commands = jobs(&dir, 3);
        commands[1] = Command::new("false");
        let statuses = run_all(commands, &mut budget).unwrap();
        assert_eq!(statuses.iter().map(ExitStatus::success).collect::<Vec<_>>(), [true, false, true]);

        let mut commands = jobs(&dir, 3);
        commands.insert(1, Command::new(dir.join("no-such-compiler")));
        assert_eq!(run_all(commands, &mut budget).unwrap_err().kind(), io::ErrorKind::NotFound);
        assert_eq!(drain(&mut server), b"||");
    }
}
