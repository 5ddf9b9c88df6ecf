package snapshots;

import java.lang.ref.WeakReference;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.locks.LockSupport;

/** A structure of which it is known what it retains, and what is also held from outside. */
public final class Library {
  private static final int BOOK_COUNT = 500;

  static final class Book {
    final long[] pages = new long[4];
    final Object publisher = ourPublisher;
    Book previous;
    Book next;
  }

  // JVMTI reports no reference to an array class but those of its instances, so the catalogue would retain its class.
  static final Book[] NO_BOOKS = {};

  static final Object ourPublisher = new Object();
  static Library ourLibrary;
  static WeakReference<long[]> ourWeaklyHeldPages;

  // Each book is reached through the ring of its neighbours and through the catalogue.
  final Book[] catalogue = new Book[BOOK_COUNT];
  Book first;

  public static void build() throws InterruptedException {
    Library library = new Library();
    Book[] books = library.catalogue;
    for (int i = 0; i < BOOK_COUNT; i++) books[i] = new Book();
    for (int i = 0; i < BOOK_COUNT; i++) {
      books[i].next = books[(i + 1) % BOOK_COUNT];
      books[i].next.previous = books[i];
    }
    library.first = books[0];
    ourLibrary = library;
    ourWeaklyHeldPages = new WeakReference<>(books[1].pages);

    CountDownLatch borrowed = new CountDownLatch(1);
    Requests.startDaemon("borrower", () -> holdOnStack(borrow(), borrowed));
    borrowed.await();
  }

  private static long[] borrow() {
    return ourLibrary.catalogue[2].pages;
  }

  private static void holdOnStack(long[] pages, CountDownLatch held) {
    held.countDown();
    while (pages[0] == 0) LockSupport.park();
  }
}
