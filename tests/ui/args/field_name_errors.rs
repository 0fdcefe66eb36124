use mishapkit::Error;

fn takes_str(text: &str) -> &str {
    text
}

#[derive(Error, Debug)]
#[error("{}", takes_str(.code))]
pub struct Direct {
    code: u32,
}

// The field is the macro's, the arguments its caller's: errors point at the caller's names.
macro_rules! code_message {
    ($($message:tt)*) => {
        #[derive(Error, Debug)]
        #[error($($message)*)]
        pub struct ThroughMacro {
            code: u32,
        }
    };
}

code_message!("{} {}", takes_str(.code), .missing);

fn main() {}
