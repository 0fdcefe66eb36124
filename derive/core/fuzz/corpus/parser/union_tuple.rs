union U<T: Copy> { a: T, b: core::mem::ManuallyDrop<u32> }
