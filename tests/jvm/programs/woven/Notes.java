package woven;

import java.util.ArrayList;
import java.util.List;

/** The program's notes of what {@link Noting} heard: objects that the profiler records. */
public final class Notes {
  private static final List<Notes> notes = new ArrayList<>();

  static void take() {
    notes.add(new Notes());
  }
}
