package sun.misc;

/** What the Java half uses of the JDK's class, which {@code javac --release 8} hides. It is not packed. */
public abstract class Unsafe {
  public abstract int arrayBaseOffset(Class<?> arrayClass);
  public abstract long getAndAddLong(Object object, long offset, long delta);
  public abstract long getLong(long address);
  public abstract void putLong(long address, long value);
  public abstract void putInt(long address, int value);
}
